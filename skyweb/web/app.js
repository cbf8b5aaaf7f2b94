// The page: the sky chart moved by the event stream, the pass table with its filters, the chosen
// satellite's path, ground track and footprint. Every number comes from the server.
import { createSky } from './sky.js';
import { createMap } from './map.js';
import { createStation } from './station.js';
import { clock, LOCAL_ZONE, requestJson, utcSeconds } from './util.js';

const $ = id => document.getElementById(id);
const PASS_HOURS = 24;
// Rows of the table at first and added by "more": a long night's list stays quick on a phone.
const PAGE_ROWS = 300;
// Points of a pass's path on the sky chart, about; seconds between the points of a ground track.
const PATH_POINTS = 150;
const TRACK_STEP = 30;
const ZONE_KEY = 'skyweb-times';
const state = { station: null, observer: null, passStart: null, chosen: null, lastNow: null, ticks: 0, limit: PAGE_ROWS };

// ---------------------------------------------------------------------------------------------
// The status line: one message a source ("passes", "path", "station", "map", "catalogue",
// "magnitudes", "server"), each kept until its own cause is mended (its source reports "").

const messages = new Map();
function report(source, text) {
  if (text) messages.set(source, text);
  else messages.delete(source);
  const status = $('status');
  status.hidden = messages.size === 0;
  status.replaceChildren(...[...messages].map(([key, message]) =>
    Object.assign(document.createElement('div'), { textContent: message, className: 'message ' + key })));
}

const deg = v => v.toFixed(0) + '°';

const sky = createSky($('sky'), s => {
  $('sky-info').textContent = sky.describe(s);
  choose(s.satnum, null);
});
// Nothing holds the first render of the sky: the pass search (every core of the server for
// seconds) and the coastlines (a file to decode) wait for it, or for a few seconds when no event
// comes. The map draws tracks without its coastlines where they cannot be had.
let skyDrawn;
const firstSky = new Promise(resolve => { skyDrawn = resolve; });
const afterFirstSky = Promise.race([firstSky, new Promise(resolve => setTimeout(resolve, 3000))]);
const map = createMap($('map'));
afterFirstSky.then(() => map.loadLand()).catch(e => report('map', 'Map: ' + e.message));

// ---------------------------------------------------------------------------------------------
// Times: in the browser's zone, or in UTC

function showZone() {
  $('zone-local').textContent = LOCAL_ZONE + ' (this browser)';
  $('time-zone').value = clock.utc ? 'utc' : 'local';
  for (const span of document.querySelectorAll('.zone-name')) span.textContent = `(${clock.zoneName()})`;
  if (state.lastNow) $('clock').textContent = clock.full(state.lastNow.time);
  for (const table of tables) table.redraw();
  clock.changed();
}
clock.utc = localStorage.getItem(ZONE_KEY) === 'utc';
$('time-zone').addEventListener('change', () => {
  clock.utc = $('time-zone').value === 'utc';
  localStorage.setItem(ZONE_KEY, clock.utc ? 'utc' : 'local');
  showZone();
});

// ---------------------------------------------------------------------------------------------
// The pass tables: the passes that rise within the span, in time order; apart, those already up at
// its first second that set within it (shown from their true acquisition), and those up for the
// whole span.

function query(extra) {
  const q = new URLSearchParams({ start: state.passStart, hours: PASS_HOURS, min_el: $('f-min-el').value || '0' });
  if ($('f-visible').checked) q.set('visible', 'yes');
  const maxMag = $('f-max-mag');
  if (!maxMag.disabled && maxMag.value !== '') q.set('max_mag', maxMag.value);
  const name = $('f-name').value.trim();
  if (name) q.set('name', name);
  const mode = $('f-mode').value.trim();
  if (mode && !$('f-mode-label').hidden) q.set('mode', mode);
  for (const [k, v] of Object.entries(extra)) q.set(k, v);
  return q;
}

const escape = text => String(text).replace(/[&<>"]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

// A pass's row. A pass under way at the span's start (it carries `true_aos`) starts at its true
// acquisition, marked "under way" (null: up for more than the day the server looked back).
function rowHtml(p) {
  const underWay = 'true_aos' in p;
  const startTime = underWay ? p.true_aos : p.aos;
  const start = underWay
    ? `<td>${p.true_aos === null ? 'over a day ago' : clock.inRow(p.true_aos)} <span class="mark">under way</span>` +
      `<div class="sub">${p.true_aos_az === null ? '' : 'az ' + deg(p.true_aos_az)}</div></td>`
    : `<td>${clock.inRow(p.aos)}<div class="sub">az ${deg(p.aos_az)}</div></td>`;
  const classes = [p.visible === 'yes' ? 'visible' : '', underWay ? 'under-way' : ''].filter(Boolean).join(' ');
  return `<tr tabindex="0" data-satnum="${p.satnum}" data-aos="${p.aos}"${classes ? ` class="${classes}"` : ''}>` +
    `<td>${escape(p.name)}<div class="sub">${p.satnum}</div></td>` + start +
    `<td>${clock.inRow(p.tca, startTime)}<div class="sub">az ${deg(p.tca_az)}, el ${p.tca_el.toFixed(1)}°</div></td>` +
    `<td>${clock.inRow(p.los, startTime)}<div class="sub">az ${deg(p.los_az)}</div></td>` +
    `<td>${p.mag === undefined || p.mag === null ? '—' : p.mag.toFixed(1)}</td>` +
    `<td>${p.light}</td><td class="visible-cell">${p.visible}</td>` +
    (state.station && state.station.canControl() ? '<td><button type="button" class="track">track this</button></td>' : '') +
    '</tr>';
}

// One table of passes: `filter` the server's whole_span and under_way values of its rows; `count`
// the element its count goes to, `more` the button that asks for more rows.
function passTable(table, filter, count, more) {
  let request = 0;
  let body = null;
  const tbody = table.tBodies[0];
  const self = {
    limit: PAGE_ROWS,
    passes: [],
    redraw() {
      if (!body) return;
      // Rows as one HTML text per chunk: tens of thousands of rows stay quick to draw.
      tbody.replaceChildren();
      tbody.innerHTML = body.passes.map(rowHtml).join('');
      const rows = tbody.rows.length;
      if (more) more.hidden = body.total <= rows;
      table.setAttribute('data-start', body.start);
      table.setAttribute('data-count', String(rows));
      table.setAttribute('data-state', 'ready');
      const from = clock.full(body.start);
      count.textContent = body.total > rows ? `(first ${rows} of ${body.total} from ${from})` : `(${rows} from ${from})`;
    },
    async load() {
      const mine = ++request;
      table.setAttribute('data-state', 'loading');
      count.textContent = '(searching…)';
      let answer;
      try {
        answer = await requestJson('/api/passes?' + query({ ...filter, limit: self.limit }));
      } catch (e) {
        if (mine !== request) return false;
        table.setAttribute('data-state', 'error');
        count.textContent = '';
        throw e;
      }
      if (mine !== request) return false;
      body = answer;
      self.passes = answer.passes;
      self.redraw();
      return true;
    },
  };
  // A row is chosen by a click, or from the keyboard (Enter or the space bar on a focused row).
  const act = (e, tr) => {
    if (e.target.classList.contains('track')) state.station.track(+tr.dataset.satnum);
    else choose(+tr.dataset.satnum, self.passes[tr.sectionRowIndex], tr);
  };
  tbody.addEventListener('click', e => {
    const tr = e.target.closest('tr');
    if (tr) act(e, tr);
  });
  tbody.addEventListener('keydown', e => {
    if ((e.key !== 'Enter' && e.key !== ' ') || e.target.tagName !== 'TR') return;
    e.preventDefault();
    act(e, e.target);
  });
  if (more) more.addEventListener('click', () => { self.limit += PAGE_ROWS; loadPasses(); });
  return self;
}

const rising = passTable($('passes'), { whole_span: 'no', under_way: 'no' }, $('passes-count'), $('passes-more'));
const underWay = passTable($('underway-passes'), { whole_span: 'no', under_way: 'yes' }, $('underway-count'), $('underway-more'));
const whole = passTable($('whole-passes'), { whole_span: 'yes' }, $('whole-count'), null);
const tables = [rising, underWay, whole];

async function loadPasses() {
  try {
    // The search is one for all: the later tables are answered from the first's.
    for (const table of tables) if (!await table.load()) break;
    report('passes', '');
  } catch (e) {
    report('passes', 'Passes: ' + e.message);
  }
}

let filterTimer = null;
function filtersChanged() {
  clearTimeout(filterTimer);
  for (const table of tables) table.limit = PAGE_ROWS;
  filterTimer = setTimeout(loadPasses, 250);
}
for (const id of ['f-min-el', 'f-visible', 'f-max-mag', 'f-name', 'f-mode']) $(id).addEventListener('input', filtersChanged);
$('filters').addEventListener('submit', e => e.preventDefault());

// ---------------------------------------------------------------------------------------------
// The chosen satellite

// Seconds between the points of a path of `seconds`: about PATH_POINTS of them, a step that ends
// the path on its last second where one is near.
function pathStep(seconds) {
  const step = Math.max(1, Math.floor(seconds / PATH_POINTS));
  for (let k = 0; k <= step / 2; ++k)
    for (const s of [step - k, step + k]) if (s >= 1 && seconds % s === 0) return s;
  return seconds <= 3600 ? 1 : step;
}

// The choice: its ground track and footprint from the clock's second (one request, its points cut
// at one orbit), and for a pass its path on the sky chart (one more, at once). An answer of an
// earlier choice that comes late is left.
let chooseRequest = 0;
async function choose(satnum, pass, row) {
  const mine = ++chooseRequest;
  state.chosen = satnum;
  sky.choose(satnum);
  for (const tr of document.querySelectorAll('tbody tr.chosen')) tr.classList.remove('chosen');
  if (row) row.classList.add('chosen');
  const now = state.lastNow ? state.lastNow.time : state.observer.clock;
  const maxSeconds = state.observer.path_max_seconds;
  const requests = [requestJson('/api/path?' + new URLSearchParams({ satellite: satnum, start: now, seconds: maxSeconds, step: TRACK_STEP }))];
  if (pass) {
    const from = pass.true_aos || pass.aos;
    const seconds = Math.min(maxSeconds, Math.max(0, utcSeconds(pass.los) - utcSeconds(from)));
    requests.push(requestJson('/api/path?' + new URLSearchParams({ satellite: satnum, start: from, seconds, step: pathStep(seconds) })));
  }
  let track, path;
  try {
    [track, path] = await Promise.all(requests);
  } catch (e) {
    if (mine === chooseRequest) report('path', 'Path: ' + e.message);
    return;
  }
  if (mine !== chooseRequest) return;
  report('path', '');
  if (path) sky.drawPath(path.points, satnum, `${pass.name} ${clock.short(pass.true_aos || pass.aos)}`);
  const end = utcSeconds(now) + track.period_s;
  map.track(track.points.filter(p => utcSeconds(p.time) <= end), satnum);
  if (track.points.length) map.position(track.points[0], satnum, track.footprint);
  state.followed = now;
  $('map-sat').textContent = `— ${track.name} (${satnum})`;
}

// Where the chosen satellite stands now, and its footprint, on the map: asked once a second of the
// clock.
async function followChosen(now) {
  const satnum = state.chosen;
  if (satnum === null || state.followed === now.time) return;
  state.followed = now.time;
  const mine = chooseRequest;
  try {
    const p = await requestJson('/api/path?' + new URLSearchParams({ satellite: satnum, start: now.time, seconds: 0 }));
    if (mine === chooseRequest && state.followed === now.time && p.points.length)
      map.position(p.points[0], satnum, p.footprint);
  } catch (e) { /* the next second asks again */ }
}

// ---------------------------------------------------------------------------------------------
// The stream

function onNow(now) {
  state.lastNow = now;
  ++state.ticks;
  report('server', '');
  $('clock').textContent = clock.full(now.time);
  sky.update(now);
  if (state.ticks === 1) {
    performance.mark('sky-drawn');  // the first render, for measurements
    skyDrawn();
  }
  $('sky-count').textContent = `(${now.satellites.length} above the horizon)`;
  report('catalogue', now.catalogue_error ? 'Catalogue not reloaded: ' + now.catalogue_error + ' (the previous one is in use)' : '');
  report('magnitudes', now.magnitudes_error ? 'Magnitudes not reloaded: ' + now.magnitudes_error + ' (the previous ones are in use)' : '');
  if (state.observer) followChosen(now);
}

function connect() {
  const stream = new EventSource('/api/stream?min_el=0');
  stream.addEventListener('now', e => onNow(JSON.parse(e.data)));
  stream.addEventListener('station', e => state.station && state.station.update(JSON.parse(e.data)));
  stream.addEventListener('error', () => {
    if (stream.readyState === EventSource.CLOSED) {
      report('server', 'The server is not answering; trying again…');
      setTimeout(connect, 5000);
    }
  });
}

async function start() {
  try {
    state.observer = await requestJson('/api/observer');
  } catch (e) {
    report('server', 'The server is not answering: ' + e.message);
    setTimeout(start, 5000);
    return;
  }
  const o = state.observer;
  $('observer').textContent = `${o.latitude.toFixed(4)}°, ${o.longitude.toFixed(4)}°, ${o.altitude_m} m · ` +
    `${o.sets_usable} sets (epochs ${o.oldest_epoch.slice(0, 10)} to ${o.newest_epoch.slice(0, 10)})` +
    (o.simulated_clock ? ` · simulated clock ×${o.clock_speed}` : '');
  sky.horizon(o.horizon);
  const maxMag = $('f-max-mag');
  maxMag.disabled = !o.magnitudes;
  if (!o.magnitudes) maxMag.title = 'no standard magnitudes known to the server';
  // The mode filter where the server has a list of transmitters.
  $('f-mode-label').hidden = o.transmitters === null || o.transmitters === undefined;
  state.passStart = o.clock;
  if (o.station) {
    state.station = createStation(o, report);
    if (state.station.canControl())
      for (const id of ['passes', 'underway-passes', 'whole-passes']) $(id).tHead.rows[0].insertAdjacentHTML('beforeend', '<th>Station</th>');
  }
  await afterFirstSky;
  loadPasses();
  map.observer(o.latitude, o.longitude);
}

showZone();
connect();
start();

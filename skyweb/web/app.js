// The page: the sky chart moved by the event stream, the pass table with its filters, the chosen
// satellite's path, ground track and footprint. Every number comes from the server.
import { createSky } from './sky.js';
import { createMap } from './map.js';
import { createStation } from './station.js';

const $ = id => document.getElementById(id);
const PASS_HOURS = 24;
// Rows of the table at first and added by "more": a long night's list stays quick on a phone.
const PAGE_ROWS = 300;
const state = { station: null, observer: null, passStart: null, chosen: null, lastNow: null, ticks: 0, limit: PAGE_ROWS };

async function getJson(url) {
  const response = await fetch(url);
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function showStatus(text) {
  const status = $('status');
  status.hidden = !text;
  status.textContent = text || '';
}

const hms = time => time.slice(11);
// A time of a pass row: the date too where it is another day than the row's start.
const later = (time, start) => (time.slice(0, 10) === start.slice(0, 10) ? hms(time) : time.slice(5));
const deg = v => v.toFixed(0) + '°';

const sky = createSky($('sky'), s => {
  $('sky-info').textContent = sky.describe(s);
  choose(s.satnum, null);
});
// Nothing holds the first render of the sky: the pass search (every core of the server for
// seconds) and the map (a file to decode) wait for it, or for a few seconds when no event comes.
let skyDrawn;
const firstSky = new Promise(resolve => { skyDrawn = resolve; });
const afterFirstSky = Promise.race([firstSky, new Promise(resolve => setTimeout(resolve, 3000))]);
const mapReady = afterFirstSky.then(() => createMap($('map')));

// ---------------------------------------------------------------------------------------------
// The pass table

function query() {
  const q = new URLSearchParams({ start: state.passStart, hours: PASS_HOURS, min_el: $('f-min-el').value || '0',
    limit: state.limit });
  if ($('f-visible').checked) q.set('visible', 'yes');
  const maxMag = $('f-max-mag');
  if (!maxMag.disabled && maxMag.value !== '') q.set('max_mag', maxMag.value);
  const name = $('f-name').value.trim();
  if (name) q.set('name', name);
  return q;
}

let passRequest = 0;
async function loadPasses() {
  const table = $('passes');
  const mine = ++passRequest;
  table.setAttribute('data-state', 'loading');
  $('passes-count').textContent = '(searching…)';
  let body;
  try {
    body = await getJson('/api/passes?' + query());
  } catch (e) {
    if (mine !== passRequest) return;
    table.setAttribute('data-state', 'error');
    $('passes-count').textContent = '';
    showStatus('Passes: ' + e.message);
    return;
  }
  if (mine !== passRequest) return;
  // Rows as one HTML text per chunk: tens of thousands of rows stay quick to draw.
  const escape = text => String(text).replace(/[&<>"]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const rowHtml = p =>
    `<tr data-satnum="${p.satnum}" data-aos="${p.aos}"${p.visible === 'yes' ? ' class="visible"' : ''}>` +
    `<td>${escape(p.name)}<div class="sub">${p.satnum}</div></td>` +
    `<td>${p.aos.slice(5)}<div class="sub">az ${deg(p.aos_az)}</div></td>` +
    `<td>${later(p.tca, p.aos)}<div class="sub">az ${deg(p.tca_az)}, el ${p.tca_el.toFixed(1)}°</div></td>` +
    `<td>${later(p.los, p.aos)}<div class="sub">az ${deg(p.los_az)}</div></td>` +
    `<td>${p.mag === undefined || p.mag === null ? '—' : p.mag.toFixed(1)}</td>` +
    `<td>${p.light}</td><td class="visible-cell">${p.visible}</td>` +
    (state.station && state.station.canControl() ? '<td><button type="button" class="track">track this</button></td>' : '') +
    '</tr>';
  const tbody = table.tBodies[0];
  tbody.replaceChildren();
  state.passes = body.passes;
  tbody.innerHTML = body.passes.map(rowHtml).join('');
  const rows = tbody.rows;
  $('passes-more').hidden = body.total <= rows.length;
  table.setAttribute('data-start', body.start);
  table.setAttribute('data-count', String(rows.length));
  table.setAttribute('data-state', 'ready');
  $('passes-count').textContent = body.total > rows.length
    ? `(first ${rows.length} of ${body.total} from ${body.start} UTC)` : `(${rows.length} from ${body.start} UTC)`;
}

let filterTimer = null;
function filtersChanged() {
  clearTimeout(filterTimer);
  state.limit = PAGE_ROWS;
  filterTimer = setTimeout(loadPasses, 250);
}
for (const id of ['f-min-el', 'f-visible', 'f-max-mag', 'f-name']) $(id).addEventListener('input', filtersChanged);
$('filters').addEventListener('submit', e => e.preventDefault());
$('passes-more').addEventListener('click', () => { state.limit += PAGE_ROWS; loadPasses(); });
$('passes').tBodies[0].addEventListener('click', e => {
  const tr = e.target.closest('tr');
  if (!tr || !state.passes) return;
  if (e.target.classList.contains('track')) state.station.track(+tr.dataset.satnum);
  else choose(+tr.dataset.satnum, state.passes[tr.sectionRowIndex], tr);
});

// ---------------------------------------------------------------------------------------------
// The chosen satellite

async function choose(satnum, pass, row) {
  state.chosen = satnum;
  sky.choose(satnum);
  for (const tr of document.querySelectorAll('#passes tbody tr.chosen')) tr.classList.remove('chosen');
  if (row) row.classList.add('chosen');
  const map = await mapReady;
  try {
    let period = 5400;
    if (pass) {
      const seconds = Math.max(0, Date.parse(pass.los + 'Z') / 1000 - Date.parse(pass.aos + 'Z') / 1000);
      const step = Math.max(1, Math.floor(seconds / 150));
      const path = await getJson(`/api/path?${new URLSearchParams({ satellite: satnum, start: pass.aos, seconds, step })}`);
      // The loss itself ends the drawn path.
      const last = await getJson(`/api/path?${new URLSearchParams({ satellite: satnum, start: pass.los, seconds: 0 })}`);
      const points = path.points.concat(path.points.at(-1)?.time === pass.los ? [] : last.points);
      sky.drawPath(points, satnum, `${pass.name} ${hms(pass.aos).slice(0, 5)}`);
      period = path.period_s;
    }
    const clock = state.lastNow ? state.lastNow.time : state.observer.clock;
    const orbit = await getJson(`/api/path?${new URLSearchParams({ satellite: satnum, start: clock, seconds: 0 })}`);
    period = orbit.period_s || period;
    const step = Math.max(1, Math.round(period / 240));
    const track = await getJson(`/api/path?${new URLSearchParams({ satellite: satnum, start: clock, seconds: Math.min(86400, Math.ceil(period)), step })}`);
    map.track(track.points, satnum);
    if (track.points.length) map.position(track.points[0], satnum);
    $('map-sat').textContent = `— ${track.name} (${satnum})`;
  } catch (e) {
    showStatus('Path: ' + e.message);
  }
}

// Where the chosen satellite stands now, on the map: from the stream while it is above the horizon,
// else asked for now and then.
async function followChosen(now) {
  if (state.chosen === null) return;
  const map = await mapReady;
  const here = now.satellites.find(s => s.satnum === state.chosen);
  if (here) { map.position(here, state.chosen); return; }
  if (state.ticks % 10 !== 0) return;
  try {
    const p = await getJson(`/api/path?${new URLSearchParams({ satellite: state.chosen, start: now.time, seconds: 0 })}`);
    if (p.points.length) map.position(p.points[0], state.chosen);
  } catch (e) { /* the next tick asks again */ }
}

// ---------------------------------------------------------------------------------------------
// The stream

function onNow(now) {
  state.lastNow = now;
  ++state.ticks;
  $('clock').textContent = now.time + ' UTC';
  sky.update(now);
  if (state.ticks === 1) {
    performance.mark('sky-drawn');  // the first render, for measurements
    skyDrawn();
  }
  $('sky-count').textContent = `(${now.satellites.length} above the horizon)`;
  const notReloaded = [];
  if (now.catalogue_error) notReloaded.push('Catalogue not reloaded: ' + now.catalogue_error + ' (the previous one is in use)');
  if (now.magnitudes_error) notReloaded.push('Magnitudes not reloaded: ' + now.magnitudes_error + ' (the previous ones are in use)');
  showStatus(notReloaded.join('. '));
  followChosen(now);
}

function connect() {
  const stream = new EventSource('/api/stream?min_el=0');
  stream.addEventListener('now', e => onNow(JSON.parse(e.data)));
  stream.addEventListener('station', e => state.station && state.station.update(JSON.parse(e.data)));
  stream.addEventListener('error', () => {
    if (stream.readyState === EventSource.CLOSED) {
      showStatus('The server is not answering; trying again…');
      setTimeout(connect, 5000);
    }
  });
}

async function start() {
  try {
    state.observer = await getJson('/api/observer');
  } catch (e) {
    showStatus('The server is not answering: ' + e.message);
    setTimeout(start, 5000);
    return;
  }
  const o = state.observer;
  $('observer').textContent = `${o.latitude.toFixed(4)}°, ${o.longitude.toFixed(4)}°, ${o.altitude_m} m · ` +
    `${o.sets_usable} sets (epochs ${o.oldest_epoch.slice(0, 10)} to ${o.newest_epoch.slice(0, 10)})` +
    (o.simulated_clock ? ` · simulated clock ×${o.clock_speed}` : '');
  const maxMag = $('f-max-mag');
  maxMag.disabled = !o.magnitudes;
  if (!o.magnitudes) maxMag.title = 'no standard magnitudes known to the server';
  state.passStart = o.clock;
  if (o.station) {
    state.station = createStation(o, showStatus);
    if (state.station.canControl()) $('passes').tHead.rows[0].insertAdjacentHTML('beforeend', '<th>Station</th>');
  }
  await afterFirstSky;
  loadPasses();
  (await mapReady).observer(o.latitude, o.longitude);
}

connect();
start();

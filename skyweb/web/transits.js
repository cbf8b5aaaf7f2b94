// Transits of satellites across the Sun and the Moon near the observer (/api/transits, the rows of
// skytransits) for the satellites, body, radius and days of the section's form, and the chosen
// event's map (/api/transits?map=N, SVG drawn by the server). A search runs from the server's clock
// at the time it is asked; a row's map is asked with the query of the list shown, so it is that
// row's. An answer to an earlier search or choice that comes late is left; a refused search leaves
// the last list in place and says why on the section's error line.
import { clock, requestJson, requestText } from './util.js';

const $ = id => document.getElementById(id);
const BODIES = { both: 'the Sun and the Moon', sun: 'the Sun', moon: 'the Moon' };

// The list shown: {query, start, days, radius, body, rows, chosen}; null before the first answer.
let shown = null;
let searchRequest = 0;
let mapRequest = 0;

function cell(text, sub) {
  const td = document.createElement('td');
  td.textContent = text;
  if (sub) td.append(Object.assign(document.createElement('div'), { className: 'sub', textContent: sub }));
  return td;
}

// A distance to walk or drive: metres under a kilometre, else km to 0.1.
const distance = km => km < 1 ? `${Math.round(km * 1000)} m` : `${km.toFixed(1)} km`;

function rowOf(r, i) {
  const tr = document.createElement('tr');
  tr.tabIndex = 0;
  Object.assign(tr.dataset, { index: String(i), satnum: String(r.satnum), body: r.body, centralTime: r.central_time });
  if (r.transit) tr.classList.add('transit');
  const lit = r.illumination === null || r.illumination === undefined ? '' : `, lit ${Math.round(r.illumination * 100)}%`;
  tr.append(
    cell(clock.fine(r.central_time)),
    cell(r.name, String(r.satnum)),
    cell(r.body, `el ${r.body_el.toFixed(1)}°, az ${Math.round(r.body_az)}°${lit}`),
    cell(`${distance(r.distance_km)}, ${Math.round(r.bearing_deg)}°`, `${r.lat.toFixed(4)}°, ${r.lon.toFixed(4)}°`),
    cell(r.band_km.toFixed(1)),
    cell(r.transit ? `yes, ${r.duration_s.toFixed(2)} s` : `no (${r.separation_arcmin.toFixed(1)}′)`));
  return tr;
}

function countText() {
  if (!shown) return '';
  return `(${shown.rows.length} of ${BODIES[shown.body] || shown.body} within ${shown.radius} km, ${shown.days} days ` +
    `from ${clock.full(shown.start)})`;
}

// The list shown, in the zone the page shows times in.
function draw() {
  if (!shown) return;
  const table = $('transits');
  table.tBodies[0].replaceChildren(...shown.rows.map(rowOf));
  markChosen();
  table.dataset.query = shown.query;
  table.dataset.count = String(shown.rows.length);
  table.dataset.state = 'ready';
  $('transits-count').textContent = countText();
}

function markChosen() {
  for (const tr of $('transits').tBodies[0].rows) tr.classList.toggle('chosen', shown && tr.dataset.index === String(shown.chosen));
}

function showError(text) {
  const line = $('transits-error');
  line.textContent = text;
  line.hidden = !text;
}

async function showMap(index) {
  const mine = ++mapRequest;
  const list = shown;
  list.chosen = index;
  markChosen();
  const box = $('transit-map');
  box.dataset.state = 'loading';
  let svg;
  try {
    svg = await requestText(`/api/transits?${list.query}&map=${index}`);
  } catch (e) {
    if (mine !== mapRequest) return;
    box.textContent = `Map: ${e.message}`;
    box.dataset.state = 'error';
    return;
  }
  if (mine !== mapRequest) return;
  box.innerHTML = svg;  // the server's own SVG, its texts escaped
  box.dataset.state = 'ready';
  box.dataset.index = String(index);
  box.dataset.query = list.query;
  box.setAttribute('aria-label', `map of the transit at ${clock.fine(list.rows[index].central_time)}`);
}

function clearMap() {
  ++mapRequest;
  const box = $('transit-map');
  box.replaceChildren();
  box.dataset.state = 'empty';
  delete box.dataset.index;
  box.removeAttribute('aria-label');
}

// The form's values as the interface's parameters: catalogue numbers separated by commas or
// blanks, sent as the server's comma-separated list; the numbers as typed, for the server to judge.
function formValues() {
  return {
    satellite: $('t-satellites').value.split(/[\s,]+/).filter(Boolean).join(','),
    body: $('t-body').value,
    radius: $('t-radius').value.trim(),
    days: $('t-days').value.trim(),
  };
}

async function search() {
  const mine = ++searchRequest;
  const table = $('transits');
  const values = formValues();
  table.dataset.state = 'loading';
  $('transits-count').textContent = '(searching…)';
  let start, rows, query;
  try {
    start = (await requestJson('/api/observer')).clock;
    query = new URLSearchParams({ start, ...values }).toString();
    rows = await requestJson(`/api/transits?${query}`);
  } catch (e) {
    if (mine !== searchRequest) return;
    showError(`Transits: ${e.message}`);
    table.dataset.state = shown ? 'ready' : 'error';
    $('transits-count').textContent = countText();
    return;
  }
  if (mine !== searchRequest) return;
  showError('');
  shown = { query, start, days: values.days, radius: values.radius, body: values.body, rows, chosen: null };
  draw();
  if (rows.length > 0) showMap(0);
  else clearMap();
}

const tbody = $('transits').tBodies[0];
tbody.addEventListener('click', e => {
  const tr = e.target.closest('tr');
  if (tr && shown) showMap(+tr.dataset.index);
});
// A row is chosen from the keyboard with Enter or the space bar, as the pass rows.
tbody.addEventListener('keydown', e => {
  if ((e.key !== 'Enter' && e.key !== ' ') || e.target.tagName !== 'TR' || !shown) return;
  e.preventDefault();
  showMap(+e.target.dataset.index);
});
$('transit-form').addEventListener('submit', e => {
  e.preventDefault();
  search();
});
clock.watch(() => {
  draw();
  const box = $('transit-map');
  if (shown && box.dataset.state === 'ready')
    box.setAttribute('aria-label', `map of the transit at ${clock.fine(shown.rows[+box.dataset.index].central_time)}`);
});

search();

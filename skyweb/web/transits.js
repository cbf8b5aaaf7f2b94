// The coming week's transits of the space station across the Sun and the Moon near the observer
// (/api/transits, the rows of skytransits) and the chosen event's map (/api/transits?map=N, SVG
// drawn by the server). The search runs from the server's clock at the time the page asked.
import { requestJson } from './util.js';

const $ = id => document.getElementById(id);

function cell(text) {
  const td = document.createElement('td');
  td.textContent = text;
  return td;
}

async function showMap(query, index, rows) {
  const box = $('transit-map');
  box.dataset.state = 'loading';
  for (const tr of $('transits').tBodies[0].rows) tr.classList.toggle('chosen', tr.dataset.index === String(index));
  try {
    const response = await fetch(`/api/transits?${query}&map=${index}`);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    box.innerHTML = await response.text();  // the server's own SVG, its texts escaped
    box.dataset.state = 'ready';
    box.dataset.index = String(index);
    box.setAttribute('aria-label', `map of the transit at ${rows[index].central_time} UTC`);
  } catch (e) {
    box.textContent = `map: ${e.message}`;
    box.dataset.state = 'error';
  }
}

async function showTransits() {
  const table = $('transits');
  if (!table) return;
  try {
    const observer = await requestJson('/api/observer');
    const query = `start=${encodeURIComponent(observer.clock)}&days=7`;
    const rows = await requestJson(`/api/transits?${query}`);
    const body = table.tBodies[0];
    body.replaceChildren();
    rows.forEach((r, i) => {
      const tr = document.createElement('tr');
      tr.dataset.index = String(i);
      tr.tabIndex = 0;
      tr.append(cell(r.central_time), cell(r.name), cell(r.body), cell(r.distance_km.toFixed(1)),
                cell(`${Math.round(r.bearing_deg)}°`), cell(r.band_km.toFixed(1)),
                cell(r.transit ? `yes, ${r.duration_s.toFixed(2)} s` : `no (${r.separation_arcmin.toFixed(1)}′)`));
      tr.addEventListener('click', () => showMap(query, i, rows));
      tr.addEventListener('keydown', e => { if (e.key === 'Enter') showMap(query, i, rows); });
      body.append(tr);
    });
    $('transits-count').textContent = `(${rows.length})`;
    table.dataset.state = 'ready';
    if (rows.length > 0) await showMap(query, 0, rows);
  } catch (e) {
    table.dataset.state = 'error';
    $('transits-count').textContent = e.message;
  }
}

showTransits();

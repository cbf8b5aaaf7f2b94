// The station panel: what the antenna and the radio are doing, from the stream's `station` events,
// and the control (track a pass's satellite, stop) where this browser may steer.
import { clock, requestJson } from './util.js';

const $ = id => document.getElementById(id);
const TOKEN_KEY = 'skyweb-control-token';

// The control token is kept for this tab only (sessionStorage) unless the operator ticks
// "remember" (then in this browser's localStorage, until it is unticked).
function tokenStore() {
  return {
    get: () => sessionStorage.getItem(TOKEN_KEY) || localStorage.getItem(TOKEN_KEY) || '',
    remembered: () => localStorage.getItem(TOKEN_KEY) !== null,
    set(token, remember) {
      sessionStorage.setItem(TOKEN_KEY, token);
      if (remember && token) localStorage.setItem(TOKEN_KEY, token);
      else localStorage.removeItem(TOKEN_KEY);
    },
  };
}

// `report(source, text)`: the page's status line for this source (empty text: mended).
export function createStation(observer, report) {
  const panel = $('station');
  panel.hidden = false;
  const body = $('station-body');
  const loopback = ['127.0.0.1', 'localhost', '[::1]'].includes(location.hostname);
  const store = tokenStore();
  const token = () => (observer.control_token ? store.get() : '');
  const form = document.createElement('form');
  form.id = 'station-form';
  form.innerHTML =
    '<label>Downlink MHz <input id="s-downlink" type="number" step="0.001" min="0"></label> ' +
    '<label>Uplink MHz <input id="s-uplink" type="number" step="0.001" min="0"></label> ' +
    (observer.control_token
      ? '<label>Token <input id="s-token" type="password" autocomplete="off"></label> ' +
        '<label title="keep the token in this browser after the tab is closed"><input id="s-remember" type="checkbox"> remember</label> '
      : '') +
    '<button id="s-stop" type="button">stop</button>';
  panel.appendChild(form);
  form.addEventListener('submit', e => e.preventDefault());
  if (observer.control_token) {
    $('s-token').value = store.get();
    $('s-remember').checked = store.remembered();
    const keep = () => store.set($('s-token').value, $('s-remember').checked);
    $('s-token').addEventListener('change', keep);
    $('s-remember').addEventListener('change', keep);
  }

  async function post(path, payload) {
    const headers = { 'Content-Type': 'application/json' };
    if (token()) headers.Authorization = 'Bearer ' + token();
    try {
      const answer = await requestJson(path, { method: 'POST', headers, body: JSON.stringify(payload) });
      report('station', '');
      return answer;
    } catch (e) {
      report('station', 'Station: ' + e.message);
      return null;
    }
  }
  $('s-stop').addEventListener('click', () => post('/api/station/stop', {}));

  const mhz = id => ($(id).value === '' ? undefined : +$(id).value);

  // The tracked satellite's transmitters, where the server has a list of them: each
  // with its mode and downlink, and where this browser may steer, a button that tunes the radio to
  // it. Asked once for each satellite tracked; drawn again when the one tuned to changes.
  const radios = Object.assign(document.createElement('div'), { id: 'station-transmitters' });
  panel.appendChild(radios);
  let listed = { satnum: null, transmitters: [], tuned: undefined };
  function drawTransmitters(s) {
    listed.tuned = s.transmitter;
    radios.replaceChildren();
    if (!listed.transmitters.length) return;
    const table = document.createElement('table');
    table.className = 'station-table';
    const mhzText = hz => (hz === null ? '—' : (hz / 1e6).toFixed(3) + ' MHz');
    for (const t of listed.transmitters) {
      const tr = table.insertRow();
      tr.dataset.uuid = t.uuid;
      if (t.uuid === s.transmitter) tr.className = 'tuned';
      tr.insertCell().textContent = t.description || t.uuid;
      tr.insertCell().textContent = `${t.mode || '—'} · down ${mhzText(t.downlink_low)}` +
        (t.uplink_low !== null ? ` · up ${mhzText(t.uplink_low)}` : '');
      const cell = tr.insertCell();
      if (t.uuid === s.transmitter) cell.textContent = 'tuned';
      else if (loopback || observer.control_token) {
        const button = Object.assign(document.createElement('button'), { type: 'button', className: 'tune', textContent: 'tune' });
        button.addEventListener('click', () => post('/api/station/track', { satnum: s.satnum, transmitter: t.uuid }));
        cell.appendChild(button);
      }
    }
    radios.append(Object.assign(document.createElement('h3'), { textContent: 'Transmitters' }), table);
  }
  async function listTransmitters(s) {
    // The state names a transmitter (null for none) only where the server has a list.
    const satnum = s.tracking && 'transmitter' in s ? s.satnum : null;
    if (satnum === listed.satnum) {
      if (s.transmitter !== listed.tuned) drawTransmitters(s);
      return;
    }
    listed = { satnum, transmitters: [], tuned: undefined };
    if (satnum !== null) {
      try {
        const answer = await requestJson('/api/transmitters?' + new URLSearchParams({ satellite: satnum }));
        if (listed.satnum !== satnum) return;  // another satellite meanwhile
        listed.transmitters = answer.transmitters;
        report('transmitters', '');
      } catch (e) {
        report('transmitters', 'Transmitters: ' + e.message);
      }
    }
    drawTransmitters(s);
  }

  return {
    // Whether pass rows offer "track".
    canControl: () => loopback || observer.control_token,
    track(satnum) {
      return post('/api/station/track', { satnum, downlink_mhz: mhz('s-downlink'), uplink_mhz: mhz('s-uplink') });
    },
    update(s) {
      const angle = a => (a ? `az ${a.az.toFixed(1)}°, el ${a.el.toFixed(1)}°` : '—');
      const hz = v => (v === null ? '—' : (v / 1e6).toFixed(6) + ' MHz');
      const rows = [
        ['Tracking', s.tracking ? `${s.name} (${s.satnum})` : 'nothing'],
        ['Target', angle(s.target)],
        ['Rotator', angle(s.rotator) + (s.has_rotator ? (s.rotator_connected ? '' : ' (not connected)') : ' (none)')],
        ['Downlink', hz(s.downlink_hz) + (s.radio_downlink_hz !== null ? ` · radio ${hz(s.radio_downlink_hz)}` : '')],
        ['Uplink', hz(s.uplink_hz) + (s.radio_uplink_hz !== null ? ` · radio ${hz(s.radio_uplink_hz)}` : '')],
        ['Next pass', s.next_pass ? `${clock.full(s.next_pass.aos)}, max el ${s.next_pass.max_el.toFixed(1)}°` : '—'],
        ['Note', s.note || '—'],
      ];
      const table = document.createElement('table');
      table.className = 'station-table';
      for (const [k, v] of rows) {
        const tr = table.insertRow();
        tr.insertCell().textContent = k;
        tr.insertCell().textContent = v;
      }
      const faults = document.createElement('ul');
      faults.className = 'faults';
      for (const f of s.faults.slice(-5)) faults.appendChild(Object.assign(document.createElement('li'), { textContent: f }));
      body.replaceChildren(table, faults);
      panel.dataset.tracking = s.tracking ? String(s.satnum) : '';
      listTransmitters(s);
    },
  };
}

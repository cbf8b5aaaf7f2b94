// The station panel: what the antenna and the radio are doing, from the stream's `station` events,
// and the control (track a pass's satellite, stop) where this browser may steer.
const $ = id => document.getElementById(id);
const TOKEN_KEY = 'skyweb-control-token';

export function createStation(observer, showStatus) {
  const panel = $('station');
  panel.hidden = false;
  const body = $('station-body');
  const loopback = ['127.0.0.1', 'localhost', '[::1]'].includes(location.hostname);
  const token = () => localStorage.getItem(TOKEN_KEY) || '';
  const form = document.createElement('form');
  form.id = 'station-form';
  form.innerHTML =
    '<label>Downlink MHz <input id="s-downlink" type="number" step="0.001" min="0"></label> ' +
    '<label>Uplink MHz <input id="s-uplink" type="number" step="0.001" min="0"></label> ' +
    (observer.control_token ? '<label>Token <input id="s-token" type="password" autocomplete="off"></label> ' : '') +
    '<button id="s-stop" type="button">stop</button>';
  panel.appendChild(form);
  form.addEventListener('submit', e => e.preventDefault());
  if (observer.control_token) {
    $('s-token').value = token();
    $('s-token').addEventListener('change', () => { localStorage.setItem(TOKEN_KEY, $('s-token').value); });
  }

  async function post(path, payload) {
    const headers = { 'Content-Type': 'application/json' };
    if (token()) headers.Authorization = 'Bearer ' + token();
    const response = await fetch(path, { method: 'POST', headers, body: JSON.stringify(payload) });
    const answer = await response.json();
    if (!response.ok) { showStatus('Station: ' + answer.error); return null; }
    showStatus('');
    return answer;
  }
  $('s-stop').addEventListener('click', () => post('/api/station/stop', {}));

  const mhz = id => ($(id).value === '' ? undefined : +$(id).value);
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
        ['Next pass', s.next_pass ? `${s.next_pass.aos} UTC, max el ${s.next_pass.max_el.toFixed(1)}°` : '—'],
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
    },
  };
}

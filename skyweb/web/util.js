// What the page's modules share: asking the server, and times for people. The interface speaks UTC
// ("YYYY-MM-DD HH:MM:SS"); the page shows them in the browser's own zone with their offset, or in UTC.

// The answer of a request as text; an Error with the server's own message
// (the `error` of its JSON), the HTTP status where the answer is no JSON, or that the server is not
// answering.
export async function requestText(url, options = {}) {
  let response;
  try {
    response = await fetch(url, options);
  } catch (e) {
    throw new Error('the server is not answering');
  }
  let text = '';
  try { text = await response.text(); } catch (e) { throw new Error('the answer was cut off'); }
  if (!response.ok) {
    let body;
    try { body = JSON.parse(text); } catch (e) { body = undefined; }
    const message = body && typeof body.error === 'string' ? body.error : `HTTP ${response.status} ${response.statusText}`;
    throw new Error(message.trim());
  }
  return text;
}

// The JSON answer of a request; its errors as requestText's.
export async function requestJson(url, options = {}) {
  const text = await requestText(url, options);
  try { return JSON.parse(text); } catch (e) { throw new Error('the answer is not JSON'); }
}

const STAMP = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

// Seconds since 1970 of an interface time stamp (NaN for anything else).
export function utcSeconds(stamp) {
  const m = STAMP.exec(stamp || '');
  if (!m) return NaN;
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000;
}

// The interface's form of seconds since 1970.
export function utcStamp(seconds) {
  return new Date(seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');
}

const pad = n => String(n).padStart(2, '0');

// The browser's own zone, by its name in the time-zone database where the browser gives one.
export const LOCAL_ZONE = Intl.DateTimeFormat().resolvedOptions().timeZone || 'local time';

// How times are shown: in the browser's zone (each with its offset, "2023-11-19 18:13:21+01:00"),
// or in UTC as the interface writes them. The zone rules are the browser's.
export const clock = {
  utc: false,
  zoneName() { return this.utc ? 'UTC' : LOCAL_ZONE; },
  // {date: "YYYY-MM-DD", time: "HH:MM:SS", offset: "+01:00" or "" in UTC} of an interface stamp.
  parts(stamp) {
    if (this.utc) return { date: stamp.slice(0, 10), time: stamp.slice(11), offset: '' };
    const d = new Date(utcSeconds(stamp) * 1000);
    const minutes = -d.getTimezoneOffset();
    const m = Math.abs(minutes);
    return {
      date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
      time: `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`,
      offset: `${minutes < 0 ? '-' : '+'}${pad(Math.floor(m / 60))}:${pad(m % 60)}`,
    };
  },
  // The whole stamp: "2023-11-19 18:13:21+01:00", or "2023-11-19 17:13:21 UTC".
  full(stamp) {
    const p = this.parts(stamp);
    return `${p.date} ${p.time}${this.utc ? ' UTC' : p.offset}`;
  },
  // A time of a pass row: month and day with the time, or the time alone where it falls on the day
  // of `start` (in the zone shown); local times with their offset.
  inRow(stamp, start = null) {
    const p = this.parts(stamp);
    const sameDay = start !== null && this.parts(start).date === p.date;
    return (sameDay ? '' : p.date.slice(5) + ' ') + p.time + p.offset;
  },
  // A time to the hundredth of a second ("YYYY-MM-DD HH:MM:SS.ss" in UTC, as the transits give
  // them): as `full`, the fraction kept (the zones' offsets are whole minutes).
  fine(stamp) {
    const p = this.parts(stamp.slice(0, 19));
    return `${p.date} ${p.time}${stamp.slice(19)}${this.utc ? ' UTC' : p.offset}`;
  },
  // Those that draw times, told when the zone shown changes (`changed`).
  watchers: [],
  watch(redraw) { this.watchers.push(redraw); },
  changed() { for (const redraw of this.watchers) redraw(); },
  // Hours and minutes, for labels.
  short(stamp) {
    const p = this.parts(stamp);
    return p.time.slice(0, 5) + p.offset;
  },
};

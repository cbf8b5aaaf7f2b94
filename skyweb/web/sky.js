// The polar sky chart: the horizon at radius 100, the zenith at the centre, north at the top and east
// on the left (the sky as seen lying on one's back, feet to the south).
const SVG = 'http://www.w3.org/2000/svg';
const RADIUS = 100;

export function el(name, attributes = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
  if (parent) parent.appendChild(node);
  return node;
}

// Chart coordinates of azimuth and elevation (degrees).
export function skyPoint(az, elevation) {
  const r = RADIUS * (90 - Math.max(elevation, 0)) / 90;
  const a = az * Math.PI / 180;
  return [-r * Math.sin(a), -r * Math.cos(a)];
}

// Marker radius (chart units, the horizon at 100) from the apparent magnitude, where one is known:
// a quarter of a unit smaller a magnitude fainter, over the magnitudes of satellites seen by eye
// (the ISS near -4) down to those of a telescope (10 and fainter, the smallest). A satellite of
// unknown magnitude is drawn as one near the eye's limit.
const UNKNOWN_MAGNITUDE_RADIUS = 2.2;
function markerSize(mag) {
  if (mag === null || mag === undefined) return UNKNOWN_MAGNITUDE_RADIUS;
  return Math.min(5, Math.max(0.9, 3.4 - 0.25 * mag));
}

export function createSky(svg, onPick) {
  el('circle', { class: 'sky-bg', r: RADIUS }, svg);
  for (const ring of [30, 60]) {
    el('circle', { class: 'ring', r: RADIUS * (90 - ring) / 90 }, svg);
    el('text', { class: 'ring-label', x: 1.5, y: -RADIUS * (90 - ring) / 90 - 1.5 }, svg).textContent = ring + '°';
  }
  el('circle', { class: 'horizon', r: RADIUS }, svg);
  for (let az = 0; az < 360; az += 45) {
    const [x, y] = skyPoint(az, 0);
    el('line', { class: 'ring', x1: 0, y1: 0, x2: x, y2: y }, svg);
  }
  for (const [label, az] of [['N', 0], ['E', 90], ['S', 180], ['W', 270]]) {
    const r = RADIUS + 9;
    const a = az * Math.PI / 180;
    el('text', { class: 'compass' + (label === 'E' ? ' east' : ''), x: -r * Math.sin(a), y: -r * Math.cos(a) }, svg)
      .textContent = label;
  }
  const horizonLayer = el('g', { id: 'sky-horizon' }, svg);  // under the markers
  const markerLayer = el('g', { id: 'sky-markers' }, svg);
  const pathLayer = el('g', { id: 'sky-path' }, svg);  // over the markers
  const markers = new Map();
  let chosen = null;

  function describe(s) {
    return `${s.name} (${s.satnum}): az ${s.az.toFixed(1)}°, el ${s.el.toFixed(1)}°, ` +
      `range ${s.range_km.toFixed(0)} km, rate ${s.range_rate_km_s.toFixed(3)} km/s, ` +
      `${s.lat.toFixed(2)}°, ${s.lon.toFixed(2)}°, alt ${s.alt_km.toFixed(0)} km, ${s.light}` +
      (s.mag === null || s.mag === undefined ? '' : `, mag ${s.mag.toFixed(1)}`);
  }

  return {
    // The satellites of one `now` event.
    update(now) {
      const seen = new Set();
      const occurrences = new Map();
      for (const s of now.satellites) {
        const n = (occurrences.get(s.satnum) || 0) + 1;
        occurrences.set(s.satnum, n);
        const key = s.satnum + '#' + n;
        seen.add(key);
        let m = markers.get(key);
        if (!m) {
          // A marker is a button: reached with the tab key, chosen with Enter or the space bar.
          m = el('circle', { 'data-satnum': s.satnum, tabindex: 0, role: 'button' }, markerLayer);
          el('title', {}, m);
          m.addEventListener('click', () => onPick(m.__sat));
          m.addEventListener('keydown', e => {
            if (e.key !== 'Enter' && e.key !== ' ') return;
            e.preventDefault();
            onPick(m.__sat);
          });
          markers.set(key, m);
        }
        m.__sat = s;
        const [x, y] = skyPoint(s.az, s.el);
        m.setAttribute('cx', x.toFixed(2));
        m.setAttribute('cy', y.toFixed(2));
        m.setAttribute('r', markerSize(s.mag));
        m.setAttribute('class', 'sat ' + s.light + (s.satnum === chosen ? ' chosen' : ''));
        m.firstChild.textContent = describe(s);
        m.setAttribute('aria-label', `${s.name} (${s.satnum})`);
      }
      for (const [key, m] of markers) {
        if (!seen.has(key)) { m.remove(); markers.delete(key); }
      }
      svg.setAttribute('data-time', now.time);
      svg.setAttribute('data-count', String(markers.size));
    },
    describe,
    choose(satnum) { chosen = satnum; },
    // The observer's horizon: points [az, el] (degrees, azimuths increasing), the elevation linear in
    // azimuth between them and from the last round to the first. The sky below it is shaded; where
    // it lies below 0 degrees the chart's edge bounds the shade.
    horizon(points) {
      horizonLayer.replaceChildren();
      if (!Array.isArray(points) || points.length === 0) return;
      const line = [];
      for (let i = 0; i < points.length; ++i) {
        const [az0, el0] = points[i];
        const [az1, el1] = i + 1 < points.length ? points[i + 1] : [points[0][0] + 360, points[0][1]];
        // Every degree of azimuth between the two points, and the points themselves.
        for (let az = az0; az < az1; az = Math.floor(az) + 1)
          line.push(skyPoint(az, el0 + (el1 - el0) * (az - az0) / (az1 - az0)));
      }
      const ring = line.map(([x, y]) => `${x.toFixed(2)},${y.toFixed(2)}`).join('L');
      el('path', { class: 'horizon-shade', 'fill-rule': 'evenodd',
        d: `M${-RADIUS},0A${RADIUS},${RADIUS} 0 1 0 ${RADIUS},0A${RADIUS},${RADIUS} 0 1 0 ${-RADIUS},0ZM${ring}Z` }, horizonLayer);
      el('path', { class: 'horizon-line', d: `M${ring}Z` }, horizonLayer);
      horizonLayer.setAttribute('data-points', String(points.length));
    },
    // The path of a pass: points {time, az, el, light}; the sunlit part solid, the shadow dashed.
    drawPath(points, satnum, label) {
      pathLayer.replaceChildren();
      pathLayer.setAttribute('data-satnum', satnum);
      if (points.length === 0) return;
      let run = [];
      let lit = null;
      const flush = () => {
        if (run.length > 1) {
          el('polyline', { class: 'path ' + (lit ? 'path-sunlit' : 'path-shadow'),
            points: run.map(p => p.join(',')).join(' ') }, pathLayer);
        }
      };
      for (const p of points) {
        const isLit = p.light !== 'umbra';
        const xy = skyPoint(p.az, p.el).map(v => +v.toFixed(2));
        if (lit !== null && isLit !== lit) { run.push(xy); flush(); run = [xy]; } else run.push(xy);
        lit = isLit;
      }
      flush();
      const [sx, sy] = skyPoint(points[0].az, points[0].el);
      const [ex, ey] = skyPoint(points.at(-1).az, points.at(-1).el);
      el('circle', { class: 'path-start', cx: sx, cy: sy, r: 3 }, pathLayer);
      el('rect', { class: 'path-end', x: ex - 2.5, y: ey - 2.5, width: 5, height: 5 }, pathLayer);
      // The label beside the start, towards the middle of the chart (the start is on the horizon).
      const left = sx > 0;
      el('text', { class: 'path-label', x: sx + (left ? -4 : 4), y: sy - 3, 'text-anchor': left ? 'end' : 'start' },
        pathLayer).textContent = label;
    },
  };
}

// The world map: equirectangular, x = longitude + 180, y = 90 - latitude (degrees), with the land of
// Natural Earth's 1:110m data (TopoJSON of the world-atlas package, decoded here).
import { el } from './sky.js';

function project([lon, lat]) {
  return [+(lon + 180).toFixed(3), +(90 - lat).toFixed(3)];
}

// TopoJSON arcs: quantised, delta-encoded positions, with the transform to longitude and latitude.
function decodeArcs(topology) {
  const [sx, sy] = topology.transform.scale;
  const [tx, ty] = topology.transform.translate;
  return topology.arcs.map(arc => {
    let x = 0, y = 0;
    return arc.map(([dx, dy]) => { x += dx; y += dy; return [x * sx + tx, y * sy + ty]; });
  });
}

function ringPoints(ring, arcs) {
  const points = [];
  for (const index of ring) {
    const arc = index >= 0 ? arcs[index] : arcs[~index].slice().reverse();
    points.push(...(points.length ? arc.slice(1) : arc));
  }
  return points;
}

// Longitudes made continuous: a step of more than 180 degrees is taken the short way round.
function unwrap(points) {
  const out = [];
  for (const [lon, lat] of points) {
    let x = lon;
    if (out.length) {
      const previous = out[out.length - 1][0];
      while (x - previous > 180) x -= 360;
      while (x - previous < -180) x += 360;
    }
    out.push([x, lat]);
  }
  return out;
}

// Polylines of a sequence of positions, cut where it crosses the map's edge at 180°.
function splitAtEdge(positions) {
  const runs = [];
  let run = [];
  for (let i = 0; i < positions.length; ++i) {
    if (i > 0 && Math.abs(positions[i][0] - positions[i - 1][0]) > 180) { runs.push(run); run = []; }
    run.push(positions[i]);
  }
  runs.push(run);
  return runs.filter(r => r.length > 1);
}

function polyline(positions, cls, parent) {
  for (const run of splitAtEdge(positions))
    el('polyline', { class: cls, points: run.map(p => project(p).join(',')).join(' ') }, parent);
}

// The map's layers at once; its land once loadLand() has read the coastlines (an Error when they
// cannot be had: the map draws on without them).
export function createMap(svg) {
  for (let lon = -180; lon <= 180; lon += 30)
    el('line', { class: 'graticule', x1: lon + 180, y1: 0, x2: lon + 180, y2: 180 }, svg);
  for (let lat = -60; lat <= 60; lat += 30)
    el('line', { class: 'graticule', x1: 0, y1: 90 - lat, x2: 360, y2: 90 - lat }, svg);
  const landLayer = el('g', { id: 'map-land' }, svg);
  const trackLayer = el('g', { id: 'map-track' }, svg);
  const nowLayer = el('g', { id: 'map-now' }, svg);
  const observerLayer = el('g', { id: 'map-observer' }, svg);

  async function loadLand() {
    const response = await fetch('/land-110m.json');
    if (!response.ok) throw new Error(`the coastlines: HTTP ${response.status} ${response.statusText}`.trim());
    const topology = await response.json();
    const arcs = decodeArcs(topology);
    // A ring that crosses 180 degrees is drawn with continuous longitudes, and again a turn to the
    // east and to the west: the map's edge cuts each copy.
    let d = '';
    for (const geometry of topology.objects.land.geometries) {
      const polygons = geometry.type === 'Polygon' ? [geometry.arcs] : geometry.arcs;
      for (const polygon of polygons)
        for (const ring of polygon) {
          const points = unwrap(ringPoints(ring, arcs));
          const shifts = points.some(p => p[0] < -180 || p[0] > 180) ? [-360, 0, 360] : [0];
          for (const shift of shifts)
            d += 'M' + points.map(([lon, lat]) => project([lon + shift, lat]).join(',')).join('L') + 'Z';
        }
    }
    el('path', { class: 'land', d, 'fill-rule': 'evenodd' }, landLayer);
  }

  return {
    loadLand,
    observer(lat, lon) {
      observerLayer.replaceChildren();
      const [x, y] = project([lon > 180 ? lon - 360 : lon, lat]);
      el('path', { class: 'observer', d: `M${x},${y - 2.5}L${x + 2},${y}L${x},${y + 2.5}L${x - 2},${y}Z` }, observerLayer);
    },
    // The ground track: points {lat, lon}.
    track(points, satnum) {
      trackLayer.replaceChildren();
      trackLayer.setAttribute('data-satnum', satnum);
      polyline(points.map(p => [p.lon, p.lat]), 'track', trackLayer);
    },
    // The satellite now ({lat, lon}) and its footprint as the server gives it ([lat, lon] pairs).
    position(p, satnum, footprint) {
      nowLayer.replaceChildren();
      nowLayer.setAttribute('data-satnum', satnum);
      polyline(footprint.map(([lat, lon]) => [lon, lat]), 'footprint', nowLayer);
      const [x, y] = project([p.lon, p.lat]);
      el('circle', { class: 'sat-now', cx: x, cy: y, r: 2.2 }, nowLayer);
    },
  };
}

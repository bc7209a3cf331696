#!/usr/bin/env node
// Derives data/time-zone-boundaries.qzb, the offline map from a GPS position to its time zone,
// from the timezone-boundary-builder data as the npm package geo-tz ships it: the comprehensive
// set, with the zone of each country and region (Atlantic/Reykjavik, Europe/Amsterdam), right for
// any recording date and named as users know their zone.
//
//   scripts/derive-zone-boundaries.mjs [GEO_TZ_VERSION] [FINE_DEGREES] [COARSE_DEGREES]
//
// It installs geo-tz (and its decoder geobuf) into a scratch folder with npm, keeps geo-tz's
// quadtree of the world and turns the zones' outlines in each of its cells into boundary lines,
// each stored once for the zones on either side, simplified (Douglas-Peucker) within 0.00005
// degrees (about 5 m) where two zones meet and within 0.0005 degrees (about 50 m) out at sea,
// where a line borders no other zone. The lines are written delta-coded. The layout is read by
// src/platform/zone_boundaries.cpp; both sides must change together.
//
// Layout (little-endian):
//   "QZB1", u32 format 1, u16 + text: where the data comes from
//   u16 zone count, then per zone u8 length + ASCII id
//   u32 node count, then per node four u32 entries for its quarters NE, NW, SW, SE:
//     0 = sea; kind in the top two bits: 1 = a node, 2 = an offset into the zone lists,
//     3 = a cell with boundaries; the index in the low 30 bits
//   u32 zone-list words, then the u16 words: per list a count and that many zone indexes
//   u32 cell count, u32 offsets (count + 1) into the cell bytes, then the cell bytes, varints
//   with coordinates in millionths of a degree (longitude, latitude), zigzag-coded:
//     the reference point; the count of zones it lies in and those zones; the line count; per
//     line the count of zones whose edge it is, those zones, its point count and its points,
//     each as the difference from the one before (the first from 0,0).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const version = process.argv[2] || '8.1.10';
// A border between two zones keeps its course within `fine`; a line that borders no other zone
// (the edge of territorial waters, out at sea) within `coarse`.
const fine = Number(process.argv[3] || '0.00005') * 1e6;
const coarse = Number(process.argv[4] || '0.0005') * 1e6;
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const output = join(root, 'data', 'time-zone-boundaries.qzb');

const scratch = mkdtempSync(join(tmpdir(), 'zone-boundaries-'));
try {
  execFileSync('npm', ['install', '--prefix', scratch, '--no-audit', '--no-fund',
                       `geo-tz@${version}`], {stdio: 'inherit'});
  const require = createRequire(join(scratch, 'package.json'));
  const geobuf = require('geobuf');
  const Pbf = require('pbf');
  const data = join(scratch, 'node_modules', 'geo-tz', 'data');
  const index = JSON.parse(readFileSync(join(data, 'timezones.geojson.index.json')));
  const features = readFileSync(join(data, 'timezones.geojson.geo.dat'));
  writeFileSync(output, derive(index, features, geobuf, Pbf, version));
  console.log(`wrote ${output}`);
} finally {
  rmSync(scratch, {recursive: true, force: true});
}

function derive(index, features, geobuf, Pbf, version) {
  const zones = index.timezones;
  const zoneOf = new Map(zones.map((id, i) => [id, i]));
  const nodes = [];       // arrays of four entries
  const zoneWords = [];
  const cells = [];       // byte arrays
  let points = 0;

  const SEA = 0, NODE = 1, LIST = 2, CELL = 3;
  const entry = (kind, value) => ((kind << 30) >>> 0) + value;

  function child(value, bounds) {
    if (value === undefined) return SEA;
    if (Array.isArray(value)) {
      const at = zoneWords.length;
      zoneWords.push(value.length, ...value);
      return entry(LIST, at);
    }
    if (value.pos !== undefined) {
      const collection = geobuf.decode(new Pbf(features.subarray(value.pos, value.pos + value.len)));
      cells.push(encodeCell(collection, bounds));
      return entry(CELL, cells.length - 1);
    }
    return entry(NODE, node(value, bounds));
  }

  // Quarters as geo-tz cuts them: NE, NW, SW, SE of the bounds' middle.
  function node(value, [left, bottom, right, top]) {
    const at = nodes.length;
    nodes.push(null);
    const midX = (left + right) / 2, midY = (bottom + top) / 2;
    const quarters = {a: [midX, midY, right, top], b: [left, midY, midX, top],
                      c: [left, bottom, midX, midY], d: [midX, bottom, right, midY]};
    nodes[at] = ['a', 'b', 'c', 'd'].map((quarter) => child(value[quarter], quarters[quarter]));
    return at;
  }

  // A cell keeps a reference point, the zones it lies in, and the boundary lines in the cell,
  // each once, with the zones whose edge it is. A line crossed on the way from the reference
  // point to a position takes it into or out of each of those zones.
  function encodeCell(collection, bounds) {
    const zoned = collection.features.map((feature) => {
      const geometry = feature.geometry;
      const polygons = geometry.type === 'Polygon' ? [geometry.coordinates]
                     : geometry.type === 'MultiPolygon' ? geometry.coordinates : [];
      const rings = polygons.flat().map(
          (ring) => open(ring.map(([x, y]) => [Math.round(x * 1e6), Math.round(y * 1e6)])));
      return [zoneOf.get(feature.properties.tzid), rings];
    });
    const box = bounds.map((v) => Math.round(v * 1e6));
    const owners = new Map();
    for (const [zone, rings] of zoned) {
      for (const ring of rings) {
        for (const [x, y] of ring) {
          const key = `${x},${y}`;
          const set = owners.get(key) || new Set();
          set.add(zone);
          owners.set(key, set);
        }
      }
    }
    const lines = new Map();
    for (const [zone, rings] of zoned)
      for (const ring of rings) stretches(ring, zone, owners, box, lines);

    const reference = referencePoint(zoned, box);
    const inside = zoned.filter(([, rings]) => evenOdd(rings, reference)).map(([zone]) => zone);

    const bytes = [];
    const varint = (v) => {
      while (v >= 0x80) { bytes.push((v & 0x7f) | 0x80); v = Math.floor(v / 128); }
      bytes.push(v);
    };
    const zigzag = (v) => varint(v < 0 ? -2 * v - 1 : 2 * v);
    zigzag(reference[0]);
    zigzag(reference[1]);
    varint(inside.length);
    inside.forEach(varint);
    const kept = [...lines.values()].map((line) => ({
      zones: [...line.zones].sort((a, b) => a - b),
      points: simplify(line.points, line.border ? fine : coarse),
    })).filter((line) => line.points.length >= 2);
    varint(kept.length);
    for (const line of kept) {
      varint(line.zones.length);
      line.zones.forEach(varint);
      varint(line.points.length);
      let x = 0, y = 0;
      for (const [px, py] of line.points) { zigzag(px - x); zigzag(py - y); x = px; y = py; }
      points += line.points.length;
    }
    return Uint8Array.from(bytes);
  }

  function open(ring) {
    const closed = ring.length > 1 && ring[0][0] === ring.at(-1)[0] && ring[0][1] === ring.at(-1)[1];
    return closed ? ring.slice(0, -1) : ring;
  }

  // The ring's edges, less those the cutting into cells made along the cell's sides, as lines
  // split wherever the zones the ring borders change. A line two zones share is found from both
  // and kept once for both.
  function stretches(ring, zone, owners, box, lines) {
    const n = ring.length;
    if (n < 2) return;
    const [left, bottom, right, top] = box;
    const near = (a, b) => Math.abs(a - b) <= 2;
    const alongSide = ([ax, ay], [bx, by]) =>
        (near(ax, bx) && (near(ax, left) || near(ax, right))) ||
        (near(ay, by) && (near(ay, bottom) || near(ay, top)));
    const neighbours = ring.map(([x, y]) =>
        [...owners.get(`${x},${y}`)].filter((z) => z !== zone).sort((a, b) => a - b).join(','));
    let current = null;
    const finish = () => {
      if (!current || current.points.length < 2) return;
      let points = current.points;
      const first = points[0], last = points.at(-1);
      if (first[0] > last[0] || (first[0] === last[0] && first[1] > last[1]))
        points = [...points].reverse();
      const key = points.map(([x, y]) => `${x},${y}`).join(';');
      const line = lines.get(key) || {points, zones: new Set(), border: false};
      line.zones.add(zone);
      line.border ||= current.border;
      lines.set(key, line);
    };
    // Start where the bordered zones change, so that no line runs across the start.
    let start = 0;
    for (let i = 0; i < n; ++i) {
      if (neighbours[i] !== neighbours[(i + n - 1) % n] || alongSide(ring[(i + n - 1) % n], ring[i])) {
        start = i;
        break;
      }
    }
    for (let k = 0; k < n; ++k) {
      const i = (start + k) % n, j = (i + 1) % n;
      if (alongSide(ring[i], ring[j])) {
        finish();
        current = null;
        continue;
      }
      // The edge borders another zone when both its ends do.
      const border = neighbours[i] !== '' && neighbours[i] === neighbours[j];
      const zonesChange = current && (neighbours[i] !== current.neighbours);
      if (!current || zonesChange) {
        finish();
        current = {points: [ring[i]], border: false, neighbours: neighbours[j]};
      }
      current.points.push(ring[j]);
      current.border ||= border;
      current.neighbours = neighbours[j];
    }
    finish();
  }

  // A point of the cell well away from every boundary, so that simplifying cannot move a
  // boundary across it.
  function referencePoint(zoned, [left, bottom, right, top]) {
    let best = null, bestDistance = -1;
    for (let i = 1; i < 8; ++i) {
      for (let j = 1; j < 8; ++j) {
        const p = [Math.round(left + (right - left) * i / 8),
                   Math.round(bottom + (top - bottom) * j / 8)];
        let distance = Infinity;
        for (const [, rings] of zoned)
          for (const ring of rings)
            for (let k = 0; k < ring.length; ++k)
              distance = Math.min(distance, segmentDistance(p, ring[k], ring[(k + 1) % ring.length]));
        if (distance > bestDistance) { bestDistance = distance; best = p; }
        if (i === 4 && j === 4 && distance > 2 * coarse) return p;
      }
    }
    return best;
  }

  function segmentDistance([px, py], [ax, ay], [bx, by]) {
    const dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
    const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / length));
    return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
  }

  function evenOdd(rings, [px, py]) {
    let inside = false;
    for (const ring of rings) {
      for (let k = 0, n = ring.length; k < n; ++k) {
        const [ax, ay] = ring[k], [bx, by] = ring[(k + 1) % n];
        if ((ay > py) !== (by > py) && px < ax + (py - ay) * (bx - ax) / (by - ay)) inside = !inside;
      }
    }
    return inside;
  }

  // Douglas-Peucker on an open line; its ends stay.
  function simplify(line, tolerance) {
    const n = line.length;
    if (n < 3) return line;
    const keep = new Uint8Array(n);
    keep[0] = keep[n - 1] = 1;
    const stack = [[0, n - 1]];
    while (stack.length) {
      const [a, b] = stack.pop();
      let worst = -1, far = 0;
      for (let i = a + 1; i < b; ++i) {
        const d = segmentDistance(line[i], line[a], line[b]);
        if (d > far) { far = d; worst = i; }
      }
      if (worst >= 0 && far > tolerance) {
        keep[worst] = 1;
        stack.push([a, worst], [worst, b]);
      }
    }
    return line.filter((_, i) => keep[i]);
  }

  node(index.lookup, [-179.9999, -89.9999, 179.9999, 89.9999]);
  const source = `timezone-boundary-builder (comprehensive), from the npm package geo-tz ${version}; ` +
                 `borders within ${fine / 1e6} degrees, lines at sea within ${coarse / 1e6}; ODbL 1.0`;
  const parts = [];
  const u8 = (v) => parts.push(Uint8Array.of(v));
  const u16 = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); parts.push(b); };
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); parts.push(b); };
  parts.push(Buffer.from('QZB1'));
  u32(1);
  u16(source.length);
  parts.push(Buffer.from(source, 'ascii'));
  u16(zones.length);
  for (const id of zones) { u8(id.length); parts.push(Buffer.from(id, 'ascii')); }
  u32(nodes.length);
  for (const entries of nodes) entries.forEach(u32);
  u32(zoneWords.length);
  zoneWords.forEach(u16);
  u32(cells.length);
  let offset = 0;
  u32(0);
  for (const cell of cells) { offset += cell.length; u32(offset); }
  parts.push(...cells);
  console.log(`${zones.length} zones, ${nodes.length} nodes, ${cells.length} cells, ${points} points`);
  return Buffer.concat(parts);
}

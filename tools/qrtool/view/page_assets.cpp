/*
 * Holds the three fixed texts of the page: its styles, its body and the script that brings the
 * body to life. page_html copies them unchanged into one document and puts the card's data in a
 * block ahead of the script. The texts depend on each other through ids and class names: the
 * script fills elements of the body by id and gives the shapes it draws the classes that the
 * styles colour. A name changed in one text therefore has to be changed in the others too. Styles
 * and script are hashed at run time from these same strings, so an edit needs no hash updated by
 * hand.
 */
#include "view/page_assets.h"

namespace qrview {

// The classes ordinary, park and event are the words that kind_name writes, used directly by the
// script. s0, s1 and s2 colour the x, y and z axes, and must agree with the colours named in the
// chart captions. The charts are stretched unevenly to the width of the window, hence
// non-scaling-stroke, which keeps their lines equally thick in both directions. The cursor,
// track-marker and event rules colour what the script draws over the charts and the track. The
// text goes bare into a style element, so it must not contain that element's closing tag.
const std::string_view kPageStyle = R"css(
body { font: 14px/1.4 sans-serif; margin: 0; background: #f4f4f2; color: #222; }
header, section, main { margin: 8px 12px; }
h1 { font-size: 20px; margin: 8px 0 2px; }
h2 { font-size: 16px; margin: 4px 0; word-break: break-all; }
h3 { font-size: 13px; margin: 2px 0; font-weight: normal; }
main { display: flex; gap: 12px; flex-wrap: wrap; align-items: flex-start; }
#player-box { flex: 1 1 480px; max-width: 720px; }
#track-box { flex: 0 1 420px; }
video { width: 100%; max-height: 48vh; background: #000; }
svg { display: block; }
#timeline { width: 100%; height: 110px; background: #fff; border: 1px solid #ccc; cursor: pointer; }
#track { width: 100%; max-width: 420px; height: 320px; background: #fff; border: 1px solid #ccc; cursor: crosshair; }
.chart svg { width: 100%; height: 90px; background: #fff; border: 1px solid #ccc; cursor: crosshair; }
.ordinary { fill: #5b8bd0; }
.park { fill: #8c8c8c; }
.event { fill: #d9534f; }
.gap { fill: #fff0c0; stroke: #d4a017; stroke-width: 0.5; }
.selected { stroke: #000; stroke-width: 2; }
.lane-label, .tick { font-size: 10px; fill: #555; }
.track-line { fill: none; stroke: #1f5fbf; stroke-width: 3; stroke-linejoin: round; }
#track-marker { fill: #e8a33d; stroke: #000; stroke-width: 1.5; }
.series { fill: none; stroke-width: 1; vector-effect: non-scaling-stroke; }
.s0 { stroke: #1f5fbf; } .s1 { stroke: #2e9e44; } .s2 { stroke: #c0392b; }
.limit { fill: none; stroke-dasharray: 6 4; stroke-width: 1; vector-effect: non-scaling-stroke; }
.shock { stroke: #c0392b; stroke-width: 2; vector-effect: non-scaling-stroke; }
.event-mark { stroke: #8e44ad; stroke-width: 3; vector-effect: non-scaling-stroke; }
.park-span { fill: #e6e6e6; }
.cursor { stroke: #000; stroke-width: 1.5; vector-effect: non-scaling-stroke; }
.legend span { display: inline-block; margin-right: 12px; }
.swatch { display: inline-block; width: 12px; height: 12px; vertical-align: middle; margin-right: 4px; }
.swatch.ordinary { background: #5b8bd0; } .swatch.park { background: #8c8c8c; }
.swatch.event { background: #d9534f; } .swatch.gap { background: #fff0c0; border: 1px solid #d4a017; }
#clock { font-size: 15px; margin: 4px 0; }
#time-of-day { font-weight: bold; font-variant-numeric: tabular-nums; }
#notes li { color: #a04000; }
table { border-collapse: collapse; font-size: 13px; }
td, th { padding: 2px 8px; text-align: left; border-bottom: 1px solid #ddd; }
tr.row { cursor: pointer; }
tr.row:hover, tr.row.current { background: #e4ecf8; }
.muted { color: #777; }
)css";

// The frame is empty at first; load fills the player, track and charts, drawTimeline the bar at
// the top and drawList the table. The viewBox sizes are repeated as numbers in the script (1000 by
// 100 for charts, 400 by 300 for the track) and have to agree with it. The track keeps its
// proportions, while timeline and charts give them up with preserveAspectRatio none. Style
// attributes and onclick attributes would be refused by the page's policy, so handlers are set
// from the script and looks come from classes. The table has one header row, which is why the
// script compares rowIndex - 1 with the recording's index.
const std::string_view kPageBody = R"html(
<header><h1 id="title">Recordings</h1><p id="summary" class="muted"></p></header>
<section>
<svg id="timeline" viewBox="0 0 1000 110" preserveAspectRatio="none"></svg>
<p class="legend"><span><i class="swatch ordinary"></i>ordinary</span><span><i class="swatch park"></i>park</span><span><i class="swatch event"></i>event</span><span><i class="swatch gap"></i>gap</span></p>
</section>
<main>
<section id="player-box">
<h2 id="rec-name"></h2>
<p id="rec-kind" class="muted"></p>
<video id="video" controls preload="auto"></video>
<div id="clock"><span id="start-time"></span> &middot; <span id="time-of-day"></span></div>
<p><button id="goto-event" type="button" hidden></button></p>
<ul id="notes"></ul>
</section>
<section id="track-box">
<h3>GPS track</h3>
<svg id="track" viewBox="0 0 400 300"></svg>
<p id="track-note" class="muted"></p>
</section>
</main>
<section id="charts">
<div class="chart"><h3 id="speed-title">Speed</h3><svg id="speed-chart" viewBox="0 0 1000 100" preserveAspectRatio="none"></svg></div>
<div class="chart"><h3 id="accel-title">Acceleration (x blue, y green, z red; 40 samples a second)</h3><svg id="accel-chart" viewBox="0 0 1000 100" preserveAspectRatio="none"></svg></div>
<div class="chart"><h3 id="impact-title">Impact measure</h3><svg id="impact-chart" viewBox="0 0 1000 100" preserveAspectRatio="none"></svg></div>
</section>
<section>
<table><thead><tr><th>recording</th><th>kind</th><th>start</th><th>length</th><th>notes</th></tr></thead><tbody id="list"></tbody></table>
</section>
)html";

// load is the centre: it sets current, fills the panel, draws track and charts, and keeps their
// marker and cursors in view, which update then moves whenever the video reports a new time. view
// must be set before update is called. Card text enters through textContent, so it stays text.
// Clock times are read with the UTC getters to show the unit's local time unshifted. With both set
// and unset clocks, each timeline group gets 15 to 85 percent of 950 units: 100 s beside a full
// day gets 142.5, less a gap of 6. placeMarker searches by halves, so fixes must be in time order.
const std::string_view kPageScript = R"js(
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("card-data").textContent);
  const recordings = data.recordings;
  const SVG = "http://www.w3.org/2000/svg";
  const CHART_W = 1000, CHART_H = 100;
  const $ = (id) => document.getElementById(id);
  const video = $("video");
  let current = -1;
  let view = null;  // what the loaded recording draws: track marker and chart cursors

  function el(name, attrs, parent) {
    const e = document.createElementNS(SVG, name);
    for (const k of Object.keys(attrs)) e.setAttribute(k, String(attrs[k]));
    if (parent) parent.appendChild(e);
    return e;
  }
  function text(parent, tag, content, cls) {
    const e = document.createElement(tag);
    e.textContent = content;
    if (cls) e.className = cls;
    parent.appendChild(e);
    return e;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function pad(n, w) { return String(n).padStart(w || 2, "0"); }
  function clockSet(ms) { return new Date(ms).getUTCFullYear() > 1970; }
  // The unit's clock is a local time; it is shown as the unit had it.
  function dateTime(ms) {
    const d = new Date(ms);
    return d.getUTCFullYear() + "-" + pad(d.getUTCMonth() + 1) + "-" + pad(d.getUTCDate()) + " " + timeOfDay(ms, false);
  }
  function timeOfDay(ms, tenths) {
    const d = new Date(ms);
    const s = pad(d.getUTCHours()) + ":" + pad(d.getUTCMinutes()) + ":" + pad(d.getUTCSeconds());
    return tenths ? s + "." + Math.floor(d.getUTCMilliseconds() / 100) : s;
  }
  function zone(h) { return "UTC" + (h < 0 ? "-" : "+") + Math.abs(h); }
  function length(s) {
    const m = Math.floor(s / 60);
    return m + ":" + pad(Math.floor(s - m * 60)) + "." + Math.floor((s % 1) * 10);
  }
  function seek(t) {
    if (!isFinite(t)) return;
    const end = isFinite(video.duration) ? video.duration : recordings[current].duration;
    video.currentTime = Math.max(0, Math.min(t, end));
  }

  // ---- timeline of the card ----
  // Recordings made before the unit's clock was set (it then counts from 1970) get a part of
  // their own at the left; the others lie by their start times.
  function timelineScale() {
    const groups = [recordings.filter((r) => !clockSet(r.start_ms)), recordings.filter((r) => clockSet(r.start_ms))]
      .filter((g) => g.length)
      .map((g) => {
        const from = Math.min(...g.map((r) => r.start_ms));
        const to = Math.max(...g.map((r) => r.start_ms + r.duration * 1000));
        return { from, to: Math.max(to, from + 1000), set: clockSet(from) };
      });
    const total = groups.reduce((s, g) => s + (g.to - g.from), 0);
    let left = 40;
    for (const g of groups) {
      const share = groups.length > 1 ? Math.min(0.85, Math.max(0.15, (g.to - g.from) / total)) : 1;
      g.left = left;
      g.width = 950 * share - (groups.length > 1 ? 6 : 0);
      left += 950 * share;
    }
    const group = (ms) => groups.find((g) => g.set === clockSet(ms));
    return {
      groups,
      x: (ms) => { const g = group(ms); return g.left + (ms - g.from) / (g.to - g.from) * g.width; },
      w: (ms, length) => { const g = group(ms); return length / (g.to - g.from) * g.width; },
    };
  }
  function drawTimeline() {
    const svg = $("timeline");
    clear(svg);
    if (recordings.length === 0) return;
    const scale = timelineScale();
    const x = scale.x;
    const lanes = { ordinary: 14, park: 14, event: 54 };
    el("text", { x: 2, y: 30, class: "lane-label" }, svg).textContent = "rec";
    el("text", { x: 2, y: 70, class: "lane-label" }, svg).textContent = "event";
    // Gaps between the ordinary and park recordings, which follow each other on the card.
    const lane = recordings.filter((r) => r.kind !== "event").sort((a, b) => a.start_ms - b.start_ms);
    for (let i = 1; i < lane.length; ++i) {
      const end = lane[i - 1].start_ms + lane[i - 1].duration * 1000;
      const gap = lane[i].start_ms - end;
      if (gap < 1500 || clockSet(end) !== clockSet(lane[i].start_ms)) continue;
      const g = el("rect", { x: x(end), y: 10, width: Math.max(x(lane[i].start_ms) - x(end), 1), height: 28, class: "gap" }, svg);
      el("title", {}, g).textContent = "gap of " + Math.round(gap / 1000) + " s";
    }
    recordings.forEach((r, i) => {
      const bar = el("rect", {
        x: x(r.start_ms), y: lanes[r.kind], width: Math.max(scale.w(r.start_ms, r.duration * 1000), 2), height: 24,
        class: r.kind + (i === current ? " selected" : ""), "data-index": i,
      }, svg);
      el("title", {}, bar).textContent = r.name + " (" + r.kind + ", " + length(r.duration) + ")";
      for (const p of r.park) {
        el("rect", { x: x(r.start_ms + p[0] * 1000), y: lanes[r.kind] + 16, width: Math.max(scale.w(r.start_ms, (p[1] - p[0]) * 1000), 1),
                     height: 8, class: "park", "data-index": i }, svg);
      }
      if (r.event) el("path", { d: "M" + x(r.start_ms + r.event.t * 1000) + " 50 l-4 -8 h8 z", class: "event" }, svg);
    });
    for (const g of scale.groups) {
      el("text", { x: g.left, y: 104, class: "tick" }, svg).textContent = g.set ? dateTime(g.from) : "clock not set";
      if (g.set) el("text", { x: g.left + g.width, y: 104, class: "tick", "text-anchor": "end" }, svg).textContent = dateTime(g.to);
    }
    svg.onclick = (e) => {
      const i = e.target.getAttribute("data-index");
      if (i !== null) load(Number(i));
    };
  }

  function drawList() {
    const body = $("list");
    clear(body);
    recordings.forEach((r, i) => {
      const tr = document.createElement("tr");
      tr.className = "row";
      text(tr, "td", r.name);
      text(tr, "td", r.kind);
      text(tr, "td", clockSet(r.start_ms) ? dateTime(r.start_ms) : "clock not set");
      text(tr, "td", length(r.duration));
      text(tr, "td", r.notes.join("; "));
      tr.onclick = () => load(i);
      body.appendChild(tr);
    });
  }

  // ---- GPS track ----
  // Web Mercator, as map tiles use it, in units of the whole world (0 to 1).
  function mercator(lat, lon) {
    const s = Math.sin(lat * Math.PI / 180);
    return [(lon + 180) / 360, 0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)];
  }
  function drawTrack(r) {
    const svg = $("track");
    clear(svg);
    const fixes = r.gps.filter((p) => p[1] === 1);
    $("track-note").textContent = fixes.length === 0 ? "no GPS fix in this recording" :
      fixes.length + " fixes of " + r.gps.length + " GPS records" + (fixes.length < r.gps.length ? "; records without a fix are left out" : "");
    if (fixes.length === 0) return { project: null, marker: null, fixes };
    let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
    for (const p of fixes) {
      const [x, y] = mercator(p[2], p[3]);
      x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
    const W = 400, H = 300, margin = 20;
    // At least about 200 m across, so a car standing still is not one point blown up.
    const least = 200 / 40075016 / Math.cos(fixes[0][2] * Math.PI / 180);
    const k = Math.min((W - 2 * margin) / Math.max(x1 - x0, least), (H - 2 * margin) / Math.max(y1 - y0, least));
    const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const project = (lat, lon) => {
      const [x, y] = mercator(lat, lon);
      return [W / 2 + (x - cx) * k, H / 2 + (y - cy) * k];
    };
    if (data.tiles && /^https?:\/\//.test(data.tiles)) drawTiles(svg, k, cx, cy, W, H);
    // Records without a fix break the line.
    let d = "", joined = false;
    for (const p of r.gps) {
      if (p[1] !== 1) { joined = false; continue; }
      const [x, y] = project(p[2], p[3]);
      d += (joined ? "L" : "M") + x.toFixed(1) + " " + y.toFixed(1);
      joined = true;
    }
    el("path", { d, class: "track-line" }, svg);
    const marker = el("circle", { id: "track-marker", r: 6, cx: -100, cy: -100 }, svg);
    svg.onclick = (e) => {
      const pt = svg.createSVGPoint();
      pt.x = e.clientX; pt.y = e.clientY;
      const at = pt.matrixTransform(svg.getScreenCTM().inverse());
      let best = null, bestD = Infinity;
      for (const p of fixes) {
        const [x, y] = project(p[2], p[3]);
        const dd = (x - at.x) ** 2 + (y - at.y) ** 2;
        if (dd < bestD) { bestD = dd; best = p; }
      }
      if (best) seek(best[0]);
    };
    return { project, marker, fixes };
  }
  function drawTiles(svg, k, cx, cy, W, H) {
    const z = Math.max(0, Math.min(19, Math.floor(Math.log2(k / 256))));
    const n = 2 ** z, size = k / n;
    const left = cx - W / 2 / k, top = cy - H / 2 / k;
    for (let tx = Math.floor(left * n); tx < (left + W / k) * n; ++tx) {
      for (let ty = Math.max(0, Math.floor(top * n)); ty < Math.min(n, (top + H / k) * n); ++ty) {
        const href = data.tiles.replace("{z}", z).replace("{x}", ((tx % n) + n) % n).replace("{y}", ty);
        el("image", { href, x: W / 2 + (tx / n - cx) * k, y: H / 2 + (ty / n - cy) * k, width: size, height: size }, svg);
      }
    }
  }
  // The position at time t: the fix of that second, the last one at or before t; without a
  // fix in the last second and a half the marker is hidden.
  function placeMarker(track, t) {
    if (!track.marker) return;
    const f = track.fixes;
    let i = -1;
    for (let lo = 0, hi = f.length - 1; lo <= hi;) {
      const mid = (lo + hi) >> 1;
      if (f[mid][0] <= t) { i = mid; lo = mid + 1; } else hi = mid - 1;
    }
    if (i < 0 || t - f[i][0] > 1.5) { track.marker.setAttribute("visibility", "hidden"); return; }
    const [x, y] = track.project(f[i][2], f[i][3]);
    track.marker.setAttribute("visibility", "visible");
    track.marker.setAttribute("cx", x.toFixed(2));
    track.marker.setAttribute("cy", y.toFixed(2));
  }

  // ---- charts in step with the video; x runs over the recording's length ----
  function chart(id, r, series, opts) {
    const svg = $(id);
    clear(svg);
    const xs = (t) => t / r.duration * CHART_W;
    let lo = Infinity, hi = -Infinity;
    for (const s of series) for (const v of s.v) if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    for (const v of opts.levels || []) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    if (!isFinite(lo)) { lo = 0; hi = 1; }
    if (hi - lo < 1e-9) { hi = lo + 1; }
    const ys = (v) => CHART_H - 4 - (v - lo) / (hi - lo) * (CHART_H - 8);
    for (const p of r.park) el("rect", { x: xs(p[0]), y: 0, width: Math.max(xs(p[1]) - xs(p[0]), 1), height: CHART_H, class: "park-span" }, svg);
    series.forEach((s, n) => {
      let d = "", joined = false;
      for (let i = 0; i < s.t.length; ++i) {
        if (s.v[i] === null) { joined = false; continue; }
        d += (joined ? "L" : "M") + xs(s.t[i]).toFixed(2) + " " + ys(s.v[i]).toFixed(2);
        joined = true;
      }
      el("path", { d, class: "series s" + (s.colour === undefined ? n : s.colour) }, svg);
    });
    for (const step of opts.steps || []) el("path", { d: step.d(xs, ys), class: "limit s" + step.colour }, svg);
    for (const s of opts.shocks || []) el("line", { x1: xs(s.t), x2: xs(s.t), y1: 0, y2: CHART_H, class: "shock" }, svg);
    if (r.event) el("line", { x1: xs(r.event.t), x2: xs(r.event.t), y1: 0, y2: CHART_H, class: "event-mark", id: id + "-event" }, svg);
    const cursor = el("line", { id: id + "-cursor", x1: 0, x2: 0, y1: 0, y2: CHART_H, class: "cursor" }, svg);
    svg.onclick = (e) => {
      const box = svg.getBoundingClientRect();
      seek((e.clientX - box.left) / box.width * r.duration);
    };
    $(opts.title).textContent = opts.caption + (series.length ? " " + lo.toFixed(opts.decimals || 0) + " to " + hi.toFixed(opts.decimals || 0) : "");
    return (t) => { const x = xs(t).toFixed(2); cursor.setAttribute("x1", x); cursor.setAttribute("x2", x); };
  }
  // A threshold that changes at park spans, as a step line.
  function stepLine(steps, axis, end) {
    return (xs, ys) => {
      let d = "";
      steps.forEach((s, i) => {
        const until = i + 1 < steps.length ? steps[i + 1].t : end;
        d += "M" + xs(Math.max(s.t, 0)).toFixed(2) + " " + ys(s.v[axis]).toFixed(2) + "H" + xs(until).toFixed(2);
      });
      return d;
    };
  }
  function drawCharts(r) {
    const gps = r.gps;
    const speed = { t: gps.map((p) => p[0]), v: gps.map((p) => (p[1] === 1 ? p[4] : null)), colour: 0 };
    const m = r.impact;
    const cursors = [
      chart("speed-chart", r, gps.length ? [speed] : [], { title: "speed-title", caption: "Speed (" + r.speed_unit + ", GPS)", decimals: 0 }),
      chart("accel-chart", r, m.t.length ? [{ t: m.t, v: m.x }, { t: m.t, v: m.y }, { t: m.t, v: m.z }] : [],
            { title: "accel-title", caption: "Acceleration, x blue, y green, z red (40 samples a second; 1000 is gravity)", shocks: m.shocks }),
    ];
    const limits = [];
    const steps = [];
    for (let a = 0; a < 3 && m.thresholds.length; ++a) {
      steps.push({ d: stepLine(m.thresholds, a, r.duration), colour: a });
      for (const s of m.thresholds) limits.push(s.v[a]);
    }
    let caption = "Impact measure (the unit's smoothed deviation per axis)";
    if (!data.config) caption += "; no configuration on the card, so no threshold";
    else if (!data.config.detection) caption += "; impact detection is off in the configuration";
    else caption += "; dashed: threshold, red lines: shocks above it";
    cursors.push(chart("impact-chart", r, m.t.length ? [{ t: m.t, v: m.mx }, { t: m.t, v: m.my }, { t: m.t, v: m.mz }] : [],
                       { title: "impact-title", caption, steps, levels: limits, shocks: m.shocks }));
    return cursors;
  }

  // ---- the player ----
  function load(i) {
    if (i < 0 || i >= recordings.length) return;
    current = i;
    const r = recordings[i];
    $("rec-name").textContent = r.name;
    $("rec-kind").textContent = r.kind + " recording, " + length(r.duration) + ", " + r.pictures + " pictures";
    $("start-time").textContent = clockSet(r.start_ms) ? "started " + dateTime(r.start_ms) + " (" + zone(r.time_zone) + ")"
                                                        : "clock not set: time since the unit started";
    const notes = $("notes");
    clear(notes);
    for (const n of r.notes) text(notes, "li", n);
    const ev = $("goto-event");
    ev.hidden = !r.event;
    if (r.event) {
      ev.textContent = "Event at " + timeOfDay(r.start_ms + r.event.t * 1000, true) + (r.event.shock ? " (shock)" : "") +
                       ": play from 5 s before";
      ev.onclick = () => { seek(r.event.t - 5); video.play(); };
    }
    if (/^videos\/[A-Za-z0-9._-]+$/.test(r.video)) video.src = r.video;
    else { video.removeAttribute("src"); text(notes, "li", "no video for this recording"); }
    view = { track: drawTrack(r), cursors: drawCharts(r) };
    for (const row of $("list").children) row.classList.toggle("current", row.rowIndex - 1 === i);
    drawTimeline();
    update();
  }
  function update() {
    if (current < 0 || !view) return;
    const r = recordings[current];
    const t = video.currentTime;
    $("time-of-day").textContent = timeOfDay(r.start_ms + t * 1000, true);
    placeMarker(view.track, t);
    for (const c of view.cursors) c(t);
  }
  video.addEventListener("timeupdate", update);
  video.addEventListener("seeked", update);
  video.addEventListener("loadedmetadata", update);

  const span = recordings.length ? recordings.reduce((s, r) => s + r.duration, 0) : 0;
  $("summary").textContent = recordings.length + " recording(s), " + length(span) + " of video";
  drawList();
  drawTimeline();
  window.qrview = {
    data, load, current: () => current,
    project: (lat, lon) => (view && view.track.project ? view.track.project(lat, lon) : null),
  };
  if (recordings.length) load(0);
})();
)js";

}  // namespace qrview

// The serial plotter: numeric lines from a board drawn live as series over time.
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { parsePlotLine } from "./serial-parse.js";

// Older samples fall out of the view, never out of the board's own output.
export const PLOT_HISTORY = 10000;

const COLOURS = ["#2a7de1", "#e1462a", "#2aa84a", "#c08a00", "#8e44ad", "#16a2b8", "#d6336c", "#6c757d"];

export class Plotter {
  constructor(host) {
    this.host = host;
    this.paused = false;
    this.labels = [];
    this.columns = [[]]; // x first, then one column per label, as uPlot takes them
    this.plot = null;
    this.dirty = false;
    this.frame = 0;
    this.restUntil = 0;
    this.resizer = new ResizeObserver(() => this.resize());
    this.resizer.observe(host);
  }

  // Returns whether the line held numbers.
  add(line, time = (performance.timeOrigin + performance.now()) / 1000) {
    const values = parsePlotLine(line);
    if (!values) return false;
    const [xs] = this.columns;
    xs.push(time);
    const filled = new Array(this.labels.length).fill(false);
    for (const [label, value] of values) {
      let at = this.labels.indexOf(label);
      if (at < 0) {
        at = this.labels.length;
        this.labels.push(label);
        this.columns.push(new Array(xs.length - 1).fill(null));
        filled.push(false);
        this.plot = this.destroyPlot(); // the set of series changed
      }
      if (!filled[at]) this.columns[at + 1].push(value);
      filled[at] = true;
    }
    filled.forEach((done, at) => done || this.columns[at + 1].push(null));
    // Without frames (a hidden window) the columns would grow for ever.
    if (xs.length > 2 * PLOT_HISTORY) this.trim();
    this.schedule();
    return true;
  }

  trim() {
    const excess = this.columns[0].length - PLOT_HISTORY;
    if (excess > 0) for (const column of this.columns) column.splice(0, excess);
  }

  setPaused(paused) {
    this.paused = paused;
    if (!paused) this.schedule();
  }

  clear() {
    this.labels = [];
    this.columns = [[]];
    this.plot = this.destroyPlot();
    this.schedule();
  }

  schedule() {
    this.dirty = true;
    if (!this.frame) this.frame = requestAnimationFrame(() => this.render());
  }

  render() {
    this.frame = 0;
    if (!this.dirty || this.paused) return;
    // On a slow machine a redraw can take longer than a frame; skipping frames
    // in proportion leaves the rest of the page time to breathe.
    if (performance.now() < this.restUntil) return void (this.frame = requestAnimationFrame(() => this.render()));
    const began = performance.now();
    this.trim();
    const { width, height } = this.size();
    if (width <= 0 || height <= 0) return; // drawn once the panel is shown
    this.dirty = false;
    // The plot gets a snapshot: the columns go on growing while it is paused.
    const data = this.columns.map((column) => column.slice());
    if (!this.plot) {
      this.plot = new uPlot(this.options(width, height), data, this.host);
      // Kept on the element so that a test or a console can read what is drawn.
      this.host.uplot = this.plot;
    } else {
      this.plot.setData(data);
    }
    this.restUntil = performance.now() + (performance.now() - began);
  }

  options(width, height) {
    return {
      width,
      height,
      scales: { x: { time: true } },
      axes: [{}, { size: 64 }],
      legend: { live: false },
      cursor: { drag: { x: false, y: false } },
      series: [
        {},
        ...this.labels.map((label, i) => ({
          label,
          stroke: COLOURS[i % COLOURS.length],
          width: 1,
          spanGaps: true,
          points: { show: false },
        })),
      ],
    };
  }

  size() {
    const legend = 28 + 22 * Math.ceil(this.labels.length / 4);
    return { width: this.host.clientWidth, height: Math.max(0, this.host.clientHeight - legend) };
  }

  resize() {
    const { width, height } = this.size();
    if (this.plot && width > 0 && height > 0) this.plot.setSize({ width, height });
    else this.schedule();
  }

  destroyPlot() {
    if (this.plot) this.plot.destroy();
    this.host.uplot = null;
    return null;
  }

  get points() {
    return this.columns[0].length;
  }
}

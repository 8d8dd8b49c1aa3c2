// The monitor's line view. A board can send thousands of lines a second, so
// lines are queued as they come and taken in once per animation frame, only the
// newest MONITOR_HISTORY are kept, and only the lines in sight are in the page:
// lines have one fixed height, so the scroll range is simply count × height.

export const MONITOR_HISTORY = 10000;
const OVERSCAN = 10;

function clock(time) {
  const d = new Date(time);
  const two = (n) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, "0")}`;
}

export class LineView {
  constructor(host, { onFollowChange = () => {} } = {}) {
    this.host = host;
    this.onFollowChange = onFollowChange;
    this.spacer = document.createElement("div");
    this.spacer.className = "wb-lines-spacer";
    this.window = document.createElement("div");
    this.window.className = "wb-lines-window";
    this.spacer.append(this.window);
    host.replaceChildren(this.spacer);
    this.entries = []; // {time, text}, oldest first
    this.shown = null; // the entries that pass the filter; null when there is no filter
    this.pending = [];
    this.filter = "";
    this.following = true;
    this.lineHeight = 0;
    this.frame = 0;
    // A view that was hidden (another tab) painted nothing useful; shown again,
    // or resized, it must paint the lines now in sight.
    new ResizeObserver(() => this.schedule()).observe(host);
    host.addEventListener("scroll", () => {
      this.noticeScroll();
      this.schedule();
    });
  }

  get size() {
    return this.entries.length + this.pending.length;
  }

  push(text, time = Date.now()) {
    this.pending.push({ time, text });
    // Frames stop while the window is hidden; the queue must stay bounded then too.
    if (this.pending.length > 2 * MONITOR_HISTORY) this.pending.splice(0, this.pending.length - MONITOR_HISTORY);
    this.schedule();
  }

  clear() {
    this.entries = [];
    this.shown = this.filter ? [] : null;
    this.pending = [];
    this.setFollowing(true);
    this.schedule();
  }

  setFilter(text) {
    this.filter = text.toLowerCase();
    this.shown = this.filter ? this.entries.filter((entry) => this.matches(entry)) : null;
    this.schedule();
  }

  matches(entry) {
    return entry.text.toLowerCase().includes(this.filter);
  }

  schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => this.render());
  }

  render() {
    this.frame = 0;
    const removed = this.takeIn();
    const host = this.host;
    if (!this.lineHeight) this.lineHeight = this.measure();
    const lineHeight = this.lineHeight || 18;
    const list = this.shown ?? this.entries;
    this.spacer.style.height = `${list.length * lineHeight}px`;
    if (this.following) host.scrollTop = host.scrollHeight;
    // Keep what the reader is looking at in place while old lines leave the top.
    else if (removed > 0) host.scrollTop -= removed * lineHeight;
    this.paint(list, lineHeight);
  }

  // Moves the queued lines into the history; returns how many of the lines in
  // view fell off its start.
  takeIn() {
    let incoming = this.pending;
    this.pending = [];
    if (incoming.length > MONITOR_HISTORY) incoming = incoming.slice(-MONITOR_HISTORY);
    for (const entry of incoming) this.entries.push(entry);
    if (this.shown) for (const entry of incoming) if (this.matches(entry)) this.shown.push(entry);
    const excess = this.entries.length - MONITOR_HISTORY;
    if (excess <= 0) return 0;
    const dropped = this.entries.splice(0, excess);
    if (!this.shown) return excess;
    for (const entry of dropped) entry.gone = true;
    let gone = 0;
    while (gone < this.shown.length && this.shown[gone].gone) gone++;
    this.shown.splice(0, gone);
    return gone;
  }

  paint(list, lineHeight) {
    const host = this.host;
    const start = Math.max(0, Math.floor(host.scrollTop / lineHeight) - OVERSCAN);
    const end = Math.min(list.length, Math.ceil((host.scrollTop + host.clientHeight) / lineHeight) + OVERSCAN);
    const rows = this.window.children;
    while (rows.length < end - start) this.window.append(this.makeRow());
    while (rows.length > end - start) this.window.lastChild.remove();
    for (let i = start; i < end; i++) {
      const row = rows[i - start];
      const entry = list[i];
      if (row.entry === entry) continue;
      row.entry = entry;
      row.firstChild.textContent = clock(entry.time) + " ";
      row.lastChild.textContent = entry.text; // device text is never parsed as markup
    }
    this.window.style.transform = `translateY(${start * lineHeight}px)`;
  }

  makeRow() {
    const row = document.createElement("div");
    row.className = "wb-line";
    const stamp = document.createElement("span");
    stamp.className = "wb-stamp";
    row.append(stamp, document.createElement("span"));
    return row;
  }

  measure() {
    const probe = this.makeRow();
    probe.lastChild.textContent = "M";
    this.window.append(probe);
    const height = probe.getBoundingClientRect().height;
    probe.remove();
    return height;
  }

  noticeScroll() {
    const host = this.host;
    const atBottom = host.scrollTop + host.clientHeight >= host.scrollHeight - 4;
    if (atBottom !== this.following) this.setFollowing(atBottom);
  }

  setFollowing(following) {
    this.following = following;
    this.onFollowChange(following);
  }

  scrollToEnd() {
    this.setFollowing(true);
    this.schedule();
  }
}

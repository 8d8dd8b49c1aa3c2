// The page's end of the bridge: one WebSocket, a promise per call, callbacks by
// name. The token arrives once in the address and is kept for the tab, so a
// reload (which may drop the query) still gets in.

const TOKEN_KEY = "wirebench.token";

export function pageToken() {
  const fromQuery = new URLSearchParams(location.search).get("token");
  if (fromQuery) {
    sessionStorage.setItem(TOKEN_KEY, fromQuery);
    return fromQuery;
  }
  return sessionStorage.getItem(TOKEN_KEY) || "";
}

class Bridge {
  constructor(url) {
    this.url = url;
    this.nextId = 1;
    this.pending = new Map(); // id -> {resolve, reject, name}
    this.queue = []; // ids of calls made while the socket was not open
    this.listeners = new Map(); // callback name -> [fn]
    this.unclaimed = new Map(); // callback name -> [args] that came before any listener
    this.stateListeners = [];
    this.state = "connecting";
    this.retryDelay = 250;
    this.closedForGood = false;
    this.open();
  }

  open() {
    const ws = new WebSocket(this.url);
    this.ws = ws;
    ws.onopen = () => {
      this.retryDelay = 250;
      this.setState("open");
      const waiting = this.queue;
      this.queue = [];
      for (const id of waiting) this.send(id);
    };
    ws.onmessage = (ev) => this.receive(ev.data);
    ws.onclose = () => {
      if (this.ws !== ws) return;
      // Calls already sent are lost with the connection: nothing will answer
      // them. Queued ones were never seen by the backend and go out on reconnect.
      for (const [id, p] of this.pending) {
        if (!p.sent) continue;
        this.pending.delete(id);
        p.reject(new Error(`connection lost during ${p.name}`));
      }
      if (this.closedForGood) {
        this.setState("closed");
        return;
      }
      this.setState("reconnecting");
      setTimeout(() => this.open(), this.retryDelay);
      this.retryDelay = Math.min(this.retryDelay * 2, 4000);
    };
  }

  setState(s) {
    this.state = s;
    for (const fn of this.stateListeners) fn(s);
  }

  onState(fn) {
    this.stateListeners.push(fn);
    fn(this.state);
  }

  receive(data) {
    let msg;
    try {
      msg = JSON.parse(data);
    } catch (e) {
      console.error("bridge: frame is not JSON", e);
      return;
    }
    if (Array.isArray(msg)) for (const m of msg) this.dispatch(m);
    else this.dispatch(msg);
  }

  dispatch(m) {
    if (!m || typeof m !== "object") return;
    if (typeof m.callback === "string") {
      const fns = this.listeners.get(m.callback) || [];
      const args = Array.isArray(m.args) ? m.args : [];
      if (fns.length === 0) {
        // Lines may come before the panel that shows them is built: hold a
        // few for the first listener.
        const held = this.unclaimed.get(m.callback) || [];
        if (held.length < 1000) held.push(args);
        this.unclaimed.set(m.callback, held);
        return;
      }
      for (const fn of fns) {
        try {
          fn(...args);
        } catch (e) {
          console.error(`bridge: ${m.callback} listener failed`, e);
        }
      }
      return;
    }
    const p = this.pending.get(m.id);
    if (!p) {
      if ("error" in m) console.error("bridge:", m.error);
      return;
    }
    this.pending.delete(m.id);
    if ("error" in m) p.reject(new Error(String(m.error)));
    else p.resolve(m.value === undefined ? null : m.value);
  }

  call(name, ...args) {
    const id = this.nextId++;
    const frame = JSON.stringify({ id, call: name, args });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, name, frame, sent: false });
      if (this.ws.readyState === WebSocket.OPEN) this.send(id);
      else this.queue.push(id);
    });
  }

  send(id) {
    const p = this.pending.get(id);
    if (!p) return;
    p.sent = true;
    this.ws.send(p.frame);
  }

  on(name, fn) {
    if (!this.listeners.has(name)) this.listeners.set(name, []);
    this.listeners.get(name).push(fn);
    const held = this.unclaimed.get(name);
    if (held) {
      this.unclaimed.delete(name);
      for (const args of held) this.dispatch({ callback: name, args });
    }
    return () => {
      const fns = this.listeners.get(name);
      const i = fns.indexOf(fn);
      if (i >= 0) fns.splice(i, 1);
    };
  }

  // The backend is going away (closewindow): stop trying to come back.
  stop() {
    this.closedForGood = true;
    this.ws.close();
  }
}

export function connect() {
  const proto = location.protocol === "https:" ? "wss:" : "ws:";
  const url = `${proto}//${location.host}/bridge?token=${encodeURIComponent(pageToken())}`;
  return new Bridge(url);
}

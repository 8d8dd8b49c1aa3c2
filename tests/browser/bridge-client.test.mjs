// The page's bridge client against a scripted WebSocket server in Node: reply
// matching, array frames, error replies, the token kept for reloads, and what
// happens to calls when the connection drops.
import assert from "node:assert/strict";
import { once } from "node:events";
import { test } from "node:test";
import { WebSocket, WebSocketServer } from "ws";

// The browser globals the client uses.
const store = new Map();
globalThis.sessionStorage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, String(v)) };
globalThis.WebSocket = WebSocket;
const { connect, pageToken } = await import("../../web-src/bridge.js");

async function server(onMessage) {
  const wss = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await once(wss, "listening");
  const seen = [];
  wss.on("connection", (ws, req) => {
    seen.push(req.url);
    ws.on("message", (d) => onMessage(ws, JSON.parse(d)));
  });
  globalThis.location = { protocol: "http:", host: `127.0.0.1:${wss.address().port}`, search: "?token=t0k%2Ben" };
  return { wss, seen };
}

test("replies settle their own calls, also when packed into one array frame", async () => {
  const { wss, seen } = await server((ws, m) => {
    if (m.call === "pair") {
      // Answer in reverse order, with a callback between, as one frame.
      ws.send(JSON.stringify([{ callback: "Out", args: ["1$ hi", true] }, { id: m.id, value: m.args }]));
    } else if (m.call === "fail") ws.send(JSON.stringify({ id: m.id, error: "No such directory: /x" }));
    else ws.send(JSON.stringify({ id: m.id, value: null }));
  });
  const bridge = connect();
  const outs = [];
  bridge.on("Out", (...a) => outs.push(a));
  bridge.on("Out", () => outs.push("second listener"));
  try {
    const [a, b] = await Promise.all([bridge.call("pair", 1, "x"), bridge.call("pair", { k: [2] })]);
    assert.deepEqual(a, [1, "x"]);
    assert.deepEqual(b, [{ k: [2] }]);
    assert.equal(await bridge.call("nothing"), null);
    await assert.rejects(bridge.call("fail"), (e) => e instanceof Error && e.message === "No such directory: /x");
    assert.deepEqual(outs, [["1$ hi", true], "second listener", ["1$ hi", true], "second listener"]);
    assert.deepEqual(seen, ["/bridge?token=t0k%2Ben"]);
    // A reload without the query still finds the token.
    globalThis.location.search = "";
    assert.equal(pageToken(), "t0k+en");
  } finally {
    bridge.stop();
    wss.close();
  }
});

test("a dropped connection fails the calls in flight, and later calls go out once it is back", async () => {
  let connections = 0;
  const { wss } = await server((ws, m) => {
    if (m.call === "hang") {
      ws.terminate();
      return;
    }
    ws.send(JSON.stringify({ id: m.id, value: `answer ${m.call}` }));
  });
  wss.on("connection", () => connections++);
  const bridge = connect();
  try {
    assert.equal(await bridge.call("a"), "answer a");
    const lost = bridge.call("hang");
    await assert.rejects(lost, /connection lost during hang/);
    // Made while reconnecting: queued, not lost.
    assert.equal(bridge.state === "open", false);
    assert.equal(await bridge.call("b"), "answer b");
    assert.equal(connections, 2);
  } finally {
    bridge.stop();
    wss.close();
  }
});

test("callbacks that arrive before any listener are held for the first one", async () => {
  const { wss } = await server((ws, m) => {
    ws.send(JSON.stringify({ callback: "portData", args: ["/dev/ttyUSB0: early"] }));
    ws.send(JSON.stringify({ id: m.id, value: true }));
  });
  const bridge = connect();
  try {
    await bridge.call("go");
    const got = [];
    bridge.on("portData", (t) => got.push(t));
    assert.deepEqual(got, ["/dev/ttyUSB0: early"]);
  } finally {
    bridge.stop();
    wss.close();
  }
});

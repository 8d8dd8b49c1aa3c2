// The Node yardstick: a `ws` server answering get_cwd the way a single-process
// JavaScript backend would.
import { WebSocketServer } from 'ws';

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/bridge' });
wss.on('listening', () => {
  process.stdout.write(`http://127.0.0.1:${wss.address().port}/index.html?token=node\n`);
});
wss.on('connection', (ws) => {
  ws.on('message', (data) => {
    const msg = JSON.parse(data);
    ws.send(JSON.stringify({ id: msg.id, value: process.cwd() }));
  });
});

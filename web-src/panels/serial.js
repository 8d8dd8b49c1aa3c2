// The serial panel: a monitor for a board's lines, a plotter fed by the same
// lines, and the firmware upload with the per-chip command.
import "./panels.css";
import { errorText, h } from "../ui.js";
import { LineView } from "./serial-lines.js";
import { Plotter } from "./serial-plot.js";

export const BAUD_RATES = [300, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 74880, 115200, 230400, 250000, 460800, 500000, 921600];
const DEFAULT_BAUD = 115200;

// A baud-rate list with a "Custom" choice that reveals a number field.
function baudPicker(name) {
  const custom = h("input", { type: "number", min: "1", step: "1", placeholder: "baud", class: "wb-custom-baud", hidden: true, name: `${name}-custom` });
  const select = h(
    "select",
    { name, title: "Baud rate" },
    ...BAUD_RATES.map((rate) => h("option", { value: String(rate), selected: rate === DEFAULT_BAUD }, String(rate))),
    h("option", { value: "custom" }, "Custom…"),
  );
  select.addEventListener("change", () => {
    custom.hidden = select.value !== "custom";
    if (!custom.hidden) custom.focus();
  });
  return {
    nodes: [select, custom],
    value() {
      const text = select.value === "custom" ? custom.value.trim() : select.value;
      const rate = Number(text);
      if (!Number.isInteger(rate) || rate <= 0) throw new Error("Enter a baud rate (a whole number above 0)");
      return rate;
    },
  };
}

export function mountSerial(container, app) {
  const { bridge } = app;
  const ports = h("datalist", { id: `wb-ports-${Math.random().toString(36).slice(2)}` });
  // A typed name is taken as it is: not every port shows up in the listing.
  const portField = (name) => h("input", { type: "text", name, placeholder: "/dev/ttyUSB0", spellcheck: "false", autocomplete: "off", list: ports.id });

  // ---- monitor -------------------------------------------------------------
  const monitorPort = portField("monitor-port");
  const monitorBaud = baudPicker("monitor-baud");
  const connectButton = h("button", { type: "button", class: "wb-connect", "data-role": "serial-connect" }, "Connect");
  const refreshButton = h("button", { type: "button", title: "Refresh the port list" }, "↻");
  const monitorState = h("span", { class: "wb-state", role: "status" }, "Disconnected");
  const stamps = h("input", { type: "checkbox", name: "stamps" });
  const filter = h("input", { type: "search", name: "filter", placeholder: "Filter lines" });
  const followNote = h("button", { type: "button", class: "wb-follow", hidden: true, title: "Scroll to the newest line" }, "Auto-scroll paused ↓");
  const clearLines = h("button", { type: "button" }, "Clear");
  const lineHost = h("div", { class: "wb-lines", tabIndex: 0 });
  const lines = new LineView(lineHost, { onFollowChange: (following) => (followNote.hidden = following) });
  followNote.addEventListener("click", () => lines.scrollToEnd());
  clearLines.addEventListener("click", () => lines.clear());
  filter.addEventListener("input", () => lines.setFilter(filter.value));
  stamps.addEventListener("change", () => lineHost.classList.toggle("wb-show-stamps", stamps.checked));

  // ---- plotter -------------------------------------------------------------
  const plotHost = h("div", { class: "wb-plot" });
  const plotter = new Plotter(plotHost);
  const pauseButton = h("button", { type: "button", class: "wb-plot-pause" }, "Pause");
  pauseButton.addEventListener("click", () => {
    plotter.setPaused(!plotter.paused);
    pauseButton.textContent = plotter.paused ? "Resume" : "Pause";
  });
  const clearPlot = h("button", { type: "button", onclick: () => plotter.clear() }, "Clear");

  // ---- upload ----------------------------------------------------------------
  const uploadPort = portField("upload-port");
  const uploadBaud = baudPicker("upload-baud");
  const firmware = h("input", { type: "text", name: "firmware", placeholder: "Firmware file", spellcheck: "false" });
  const browse = h("button", { type: "button" }, "Browse…");
  const uploadButton = h("button", { type: "button", class: "wb-upload" }, "Upload");
  const uploadState = h("span", { class: "wb-state", role: "status" }, "");
  const chip = h("input", { type: "text", name: "chip", placeholder: "Chip (e.g. from data/mcu.json)", spellcheck: "false" });
  const commandButton = h("button", { type: "button", title: "Put the chip's upload command into the terminal" }, "Upload command → terminal");

  const tabs = [
    ["Monitor", h("section", { class: "wb-serial-monitor" },
      h("div", { class: "wb-row" }, monitorPort, refreshButton, ...monitorBaud.nodes, connectButton, monitorState),
      h("div", { class: "wb-row" }, filter, h("label", {}, stamps, " Time stamps"), clearLines, followNote),
      lineHost)],
    ["Plotter", h("section", { class: "wb-serial-plotter" },
      h("div", { class: "wb-row" }, pauseButton, clearPlot, h("span", { class: "wb-hint" }, "Plots the monitor's numeric lines, e.g. \"12 7.5\" or \"temp:21.5,hum:40\"")),
      plotHost)],
    ["Upload", h("section", { class: "wb-serial-upload" },
      h("div", { class: "wb-row" }, uploadPort, ...uploadBaud.nodes),
      h("div", { class: "wb-row" }, firmware, browse, uploadButton, uploadState),
      h("div", { class: "wb-row" }, chip, commandButton))],
  ];
  const tabBar = h("div", { class: "wb-tabs", role: "tablist" });
  const showTab = (index) => {
    tabs.forEach(([, section], i) => (section.hidden = i !== index));
    [...tabBar.children].forEach((button, i) => button.setAttribute("aria-selected", String(i === index)));
  };
  tabs.forEach(([title], i) => tabBar.append(h("button", { type: "button", role: "tab", onclick: () => showTab(i) }, title)));
  container.classList.add("wb-serial");
  container.append(ports, tabBar, ...tabs.map(([, section]) => section));
  showTab(0);

  const setState = (node, text, kind = "") => {
    node.textContent = text;
    node.dataset.kind = kind;
  };

  // ---- port list -------------------------------------------------------------
  async function refreshPorts() {
    try {
      const reply = await bridge.call("getPorts");
      const names = reply?.ports ?? [];
      ports.replaceChildren(...names.map((name) => h("option", { value: name })));
      for (const field of [monitorPort, uploadPort]) if (!field.value && names.length) field.value = names[0];
    } catch (error) {
      setState(monitorState, `Port list failed: ${errorText(error)}`, "error");
    }
  }
  refreshButton.addEventListener("click", refreshPorts);

  // ---- reading ---------------------------------------------------------------
  // readDevice stays open while the port is read; it settles when stopread ends
  // the loop or when the loop fails.
  let reading = null; // {port, stopping}

  async function connect() {
    const port = monitorPort.value.trim();
    let baud;
    try {
      if (!port) throw new Error("Enter a port");
      baud = monitorBaud.value();
    } catch (error) {
      return setState(monitorState, errorText(error), "error");
    }
    const session = { port, stopping: false, started: performance.now() };
    reading = session;
    connectButton.textContent = "Disconnect";
    monitorPort.disabled = true;
    setState(monitorState, `Reading ${port} at ${baud}`, "busy");
    try {
      await bridge.call("readDevice", port, baud);
      if (reading !== session) return;
      // The backend answers at once when another reader already holds the port.
      if (session.stopping) setState(monitorState, "Disconnected");
      else setState(monitorState, `${port} is already being read elsewhere, or was stopped`, "error");
    } catch (error) {
      if (reading === session) setState(monitorState, `Disconnected: ${errorText(error)}`, "error");
    } finally {
      if (reading === session) {
        reading = null;
        connectButton.textContent = "Connect";
        monitorPort.disabled = false;
      }
    }
  }

  async function disconnect() {
    if (!reading) return;
    reading.stopping = true;
    setState(monitorState, "Stopping…", "busy");
    try {
      await bridge.call("stopread", reading.port);
    } catch (error) {
      setState(monitorState, `Stop failed: ${errorText(error)}`, "error");
    }
  }

  connectButton.addEventListener("click", () => (reading ? disconnect() : connect()));
  monitorPort.addEventListener("keydown", (event) => event.key === "Enter" && !reading && connect());

  bridge.on("portData", (data) => {
    const text = String(data);
    let line = text;
    if (reading && text.startsWith(reading.port + ": ")) line = text.slice(reading.port.length + 2);
    else if (!reading) return; // a loop this page no longer shows
    lines.push(line);
    plotter.add(line);
  });

  // ---- upload ----------------------------------------------------------------
  let uploading = false;

  browse.addEventListener("click", async () => {
    try {
      const reply = await bridge.call("openFile");
      if (!reply?.success) throw new Error(reply?.message ?? "The file picker failed");
      if (reply.path) firmware.value = reply.path; // null: the picker was cancelled
    } catch (error) {
      setState(uploadState, errorText(error), "error");
    }
  });

  const uploadFields = () => {
    const port = uploadPort.value.trim();
    const file = firmware.value.trim();
    if (!port) throw new Error("Enter a port");
    if (!file) throw new Error("Choose a firmware file");
    return { port, file };
  };

  uploadButton.addEventListener("click", async () => {
    if (uploading) return;
    let fields, baud;
    try {
      fields = uploadFields();
      baud = uploadBaud.value();
    } catch (error) {
      return setState(uploadState, errorText(error), "error");
    }
    uploading = true;
    uploadButton.disabled = true;
    setState(uploadState, "uploading", "busy");
    try {
      await bridge.call("upload", fields.port, baud, fields.file);
    } catch (error) {
      finishUpload(errorText(error), "error");
    }
  });

  function finishUpload(text, kind) {
    uploading = false;
    uploadButton.disabled = false;
    setState(uploadState, text, kind);
  }

  // The worker reports only through Out: its end, or its failure as an error line.
  bridge.on("Out", (text, isError) => {
    if (!uploading) return;
    if (isError) finishUpload(String(text), "error");
    else if (text === "Upload complete.") finishUpload("Upload complete.", "done");
  });

  commandButton.addEventListener("click", async () => {
    try {
      const name = chip.value.trim();
      if (!name) throw new Error("Enter a chip name");
      const { port, file } = uploadFields();
      const command = await bridge.call("UploadToDevice", name, port, file);
      if (typeof command !== "string") throw new Error("No command came back for that chip");
      app.setTerminalInput(command);
      setState(uploadState, "Command placed in the terminal", "done");
    } catch (error) {
      setState(uploadState, errorText(error), "error");
    }
  });

  refreshPorts();
  return { lines, plotter, refreshPorts, connect, disconnect };
}

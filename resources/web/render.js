// Boot: load the bundled workbench and hand it the key-binding module. A page
// served without its bundle (the build's page step did not run) says so instead
// of staying blank.
import * as keybinds from "./keybinds.js";

const boot = document.getElementById("boot");

try {
  const { start } = await import("./bundle/main.js");
  await start({ keybinds });
  boot?.remove();
} catch (e) {
  console.error(e);
  if (boot) {
    boot.textContent = `The workbench could not start: ${e && e.message ? e.message : e}`;
    boot.classList.add("failed");
  }
}

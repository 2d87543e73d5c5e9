"use strict";
// Shared by the end-to-end pages (served as /prelude.js): reports to the test server, the page API once it is
// there, and the test's instructions.

// Posts one report to the test server, with the page's origin.
const report = (body) =>
  fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" },
                     body: JSON.stringify(Object.assign({ origin: location.origin }, body)) });

// The page API once it is there, waiting up to 20 s; without it the page reports "ready" without the API and
// gets null.
async function pageApi() {
  const deadline = Date.now() + 20000;
  while (!window.__WEBSHELL__ && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  if (!window.__WEBSHELL__) {
    await report({ kind: "ready", api: false });
    return null;
  }
  return window.__WEBSHELL__;
}

// Hands every instruction of the test (long poll on GET /next) to handle; "reload" reloads the page and ends.
async function followInstructions(handle) {
  for (;;) {
    let instruction;
    try {
      instruction = await (await fetch("/next")).json();
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      continue;
    }
    if (instruction.kind === "reload") {
      location.reload();
      return;
    }
    await handle(instruction);
  }
}

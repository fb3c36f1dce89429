// Headless Debian chromium for the browser tests, in a fresh profile that
// goes away with the run: withChromium(prefix, async (context) => ...).
//
// Every wait of a run (a page loading, an element to click, a state the page
// reaches) is bounded by STATE_LIMIT_MS. Generous: on a loaded machine
// chromium and the program's sanitized build draw far slower than alone, and
// a wait that succeeds ends as soon as its state holds.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");

const STATE_LIMIT_MS = 180000;

async function withChromium(profilePrefix, use, options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), profilePrefix));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    timeout: STATE_LIMIT_MS,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
    ],
    ...options,
  });
  context.setDefaultTimeout(STATE_LIMIT_MS);
  context.setDefaultNavigationTimeout(STATE_LIMIT_MS);
  try {
    return await use(context);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

module.exports = { STATE_LIMIT_MS, withChromium };

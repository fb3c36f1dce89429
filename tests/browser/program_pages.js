// The browser side of the program's page tests (program_pages.h): headless
// Debian chromium in German, Berlin time, the page clock installed at the
// program's fake "now". A driver script calls
//   runDriver(async (pages) => ({ ...what it found }))
// and gets `pages` with:
//   input       what the test passed (main, bar, origin, now, shots, extra)
//   openMain()  the main window's page, loaded and drawn once
//   openBar()   the recording bar's page
//   (both take {colorScheme, viewport, stillClock}; a still clock stands at
//   `now` until page.clock.runFor moves it)
//   shot(page, name)  a screenshot into the build tree
//   waitFor(page, predicate, arg, what)  waits until the predicate holds in
//               the page; a failed wait names `what` (also exported alone)
//   step(name, data)  waits while the test acts on the program (at_step),
//               which gets `data`
// The run fails when a page throws, or when a page asks for anything but
// the program's own bridge or is refused by it.
"use strict";
const fs = require("fs");
const path = require("path");
const { STATE_LIMIT_MS, withChromium } = require("./chromium");

// Waits until `predicate` holds in the page; a wait that fails says which
// state it waited for.
async function waitFor(page, predicate, arg, what) {
  try {
    await page.waitForFunction(predicate, arg);
  } catch (error) {
    throw new Error(`waited for "${what}": ${error.message}`);
  }
}

function runDriver(drive) {
  const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const pageErrors = [];
  const badRequests = [];

  const watch = (page, name) => {
    page.on("pageerror", (error) => pageErrors.push(`${name}: ${error.stack || error.message}`));
    page.on("request", (request) => {
      const url = request.url();
      if (!url.startsWith(input.origin + "/") && !url.startsWith("data:")) badRequests.push(`${name}: ${url}`);
    });
    page.on("response", (response) => {
      if (response.status() >= 400) badRequests.push(`${name}: ${response.status()} ${response.url()}`);
    });
  };

  const open = async (context, address, name, options) => {
    const page = await context.newPage();
    watch(page, name);
    if (options.viewport) await page.setViewportSize(options.viewport);
    if (options.colorScheme) await page.emulateMedia({ colorScheme: options.colorScheme });
    // A still clock stands at `now` until the driver runs it (page.clock.runFor).
    // The installed clock runs until it is paused, and pausing can only go
    // forward: it starts an hour early, so that a busy machine between the
    // two calls cannot carry it past `now`. The blank page has no timers to
    // fire on the way.
    if (options.stillClock) {
      await page.clock.install({ time: input.now - 3600 * 1000 });
      await page.clock.pauseAt(input.now);
    } else {
      await page.clock.install({ time: input.now });
    }
    await page.goto(address);
    return page;
  };

  const main = async () => {
    const found = await withChromium("plappino-pages-", async (context) => {
      const pages = {
        input,
        extra: input.extra || {},
        context,
        async openMain(options = {}) {
          const page = await open(context, input.main, "main", { viewport: { width: 760, height: 900 }, ...options });
          await waitFor(page, () => document.getElementById("version").textContent !== "", null, "main page drawn");
          return page;
        },
        async openBar(options = {}) {
          return open(context, input.bar, "bar", { viewport: { width: 760, height: 80 }, ...options });
        },
        async shot(page, name, options = {}) {
          fs.mkdirSync(input.shots, { recursive: true });
          await page.screenshot({ path: path.join(input.shots, `${name}.png`), ...options });
        },
        waitFor,
        async step(name, data = null) {
          // Written aside and renamed, so the test never reads half a file.
          const reached = path.join(input.steps, name);
          fs.writeFileSync(`${reached}.part`, JSON.stringify(data));
          fs.renameSync(`${reached}.part`, reached);
          const done = path.join(input.steps, `${name}.done`);
          const until = Date.now() + STATE_LIMIT_MS;
          while (!fs.existsSync(done)) {
            if (Date.now() > until) throw new Error(`the test did not finish the step ${name}`);
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
        },
      };
      return drive(pages);
    }, { locale: "de-DE", timezoneId: "Europe/Berlin" });
    if (pageErrors.length) throw new Error(`page errors:\n${pageErrors.join("\n")}`);
    if (badRequests.length) throw new Error(`requests outside the bridge or refused:\n${badRequests.join("\n")}`);
    process.stdout.write(JSON.stringify(found === undefined ? null : found));
  };

  main().catch((error) => {
    process.stderr.write(`${error && error.stack ? error.stack : error}\n`);
    if (pageErrors.length) process.stderr.write(`page errors:\n${pageErrors.join("\n")}\n`);
    process.exit(1);
  });
}

module.exports = { runDriver, waitFor };

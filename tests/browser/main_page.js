// Reading the main window's page by element id, for the drivers of its tabs.
"use strict";

// Outside text that would turn into an element (and set window.hacked) if a
// page put it in as markup.
const HOSTILE = "<img src=x onerror=window.hacked=1>";

// Runs `action` and answers the toast it leads to.
async function toastOf(pages, page, action, what = "the action") {
  await page.evaluate(() => { document.getElementById("toast").textContent = ""; });
  await action();
  await pages.waitFor(page, () => document.getElementById("toast").textContent !== "", null, `toast after ${what}`);
  return page.textContent("#toast");
}

// The readers bound to `page`, opened through `pages` (program_pages.js).
function mainPage(pages, page) {
  const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);
  return {
    text,
    visible: (id) => page.evaluate((i) => !document.getElementById(i).hidden, id),
    waitVisible: (id, what) =>
      pages.waitFor(page, (i) => !document.getElementById(i).hidden, id, what || `${id} shown`),
    toastAfter: (action) => toastOf(pages, page, action),
  };
}

module.exports = { HOSTILE, mainPage, toastOf };

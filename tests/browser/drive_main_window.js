// The main window's frame: header, minutes card, tabs and their events,
// toast and question dialog, saving in turn. Prints what it found as JSON.
"use strict";
const { runDriver } = require("./program_pages");

const visiblePanels = (page) =>
  page.evaluate(() => [...document.querySelectorAll("[data-panel]")].filter((p) => !p.hidden).map((p) => p.dataset.panel));

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  found.title = await page.title();
  found.heading = await page.textContent("h1");
  found.howto = await page.textContent("#howto");
  found.version = await page.textContent("#version");
  found.quotaLine = await page.textContent("#quotaLine");
  found.meterHidden = await page.evaluate(() => document.getElementById("quotaMeter").hidden);
  found.trust = await page.evaluate(() => ({ de: !document.getElementById("trustDe").hidden,
                                             ch: !document.getElementById("trustCh").hidden }));
  found.permissionHidden = await page.evaluate(() => document.getElementById("permission").hidden);
  found.startPanels = await visiblePanels(page);

  await page.click('[data-tab="verlauf"]');
  found.afterClick = await visiblePanels(page);
  found.selected = await page.evaluate(() =>
    [...document.querySelectorAll("[data-tab]")].filter((b) => b.getAttribute("aria-selected") === "true").map((b) => b.dataset.tab));

  // The program shows the window on a tab: the help tab keeps the last tab.
  await pages.step("tab-hilfe");
  await pages.waitFor(page, () => !document.querySelector('[data-panel="hilfe"]').hidden, null, "help tab shown");
  found.afterHelpEvent = await visiblePanels(page);
  found.lastTab = await page.evaluate(() => lastTab);

  await pages.shot(page, "main-window-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await pages.shot(page, "main-window-dark");
  return found;
});

// The main window at 380 px over every tab: how far the page reaches past
// the window's width (and which elements do), whether the microphone choice
// lies over its hint, and the two waiting banners.
"use strict";
const { runDriver } = require("./program_pages");

const TABS = ["einstellungen", "meetings", "verlauf", "konto", "hilfe"];

const sideways = (page) => page.evaluate(() => {
  const width = document.documentElement.clientWidth;
  return {
    sideways: document.documentElement.scrollWidth - width,
    wide: [...document.querySelectorAll("body *")]
      .filter((node) => node.getBoundingClientRect().right > width + 0.5)
      .slice(0, 5)
      .map((node) => `${node.tagName.toLowerCase()}#${node.id}.${node.className}`),
  };
});

const banner = (page, box, text) => page.evaluate(([b, t]) => ({
  text: document.getElementById(t).textContent,
  saysLater: (document.getElementById(b).textContent.match(/nachgeholt/gi) || []).length,
}), [box, text]);

runDriver(async (pages) => {
  const page = await pages.openMain({ viewport: { width: 380, height: 800 } });
  await pages.waitFor(page, () => document.querySelectorAll("#mic option").length > 2, null, "microphones listed");
  const found = { tabs: {} };
  found.mic = await page.evaluate(() => document.getElementById("mic").value);
  found.micOverHint = await page.evaluate(() => {
    const mic = document.getElementById("mic").getBoundingClientRect();
    const hint = document.getElementById("micHint").getBoundingClientRect();
    return mic.left < hint.right && hint.left < mic.right && mic.top < hint.bottom && hint.top < mic.bottom;
  });

  for (const tab of TABS) {
    await page.click(`[data-tab="${tab}"]`);
    if (tab === "meetings") await pages.waitFor(page, () => !document.getElementById("meetingWaiting").hidden, null, "meeting banner");
    if (tab === "verlauf") await pages.waitFor(page, () => !document.getElementById("pendingBox").hidden, null, "dictation banner");
    found.tabs[tab] = await sideways(page);
    await pages.shot(page, `narrow-${tab}`, { fullPage: true });
  }
  found.meetingBanner = await banner(page, "meetingWaiting", "meetingWaitingText");
  found.pendingBanner = await banner(page, "pendingBox", "pendingText");
  return found;
});

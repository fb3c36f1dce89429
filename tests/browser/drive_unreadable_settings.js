// Settings that cannot be read: the banner above the tabs, a refused change
// that shows the stored value again, and the person's settings once the
// file reads again.
"use strict";
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const page = await pages.openMain();
  const found = {};
  const toastSays = async (what) => {
    await pages.waitFor(page, () => document.getElementById("toast").textContent !== "", null, `${what} told`);
    const text = await page.evaluate(() => document.getElementById("toast").textContent);
    await page.evaluate(() => { document.getElementById("toast").textContent = ""; });
    return text;
  };

  await pages.waitFor(page, () => !document.getElementById("settingsProblem").hidden, null, "banner shown");
  found.banner = await page.textContent("#settingsProblemText");
  await page.click("[data-tab=verlauf]");
  found.bannerOnHistoryTab = await page.isVisible("#settingsProblem");
  await page.click("[data-tab=einstellungen]");

  await page.click("#sounds");
  found.refused = await toastSays("refusal");
  await pages.waitFor(page, () => document.getElementById("sounds").checked, null, "shown value back");
  found.soundsAfterRefusal = await page.isChecked("#sounds");

  await pages.step("mend");
  // The page still shows the defaults; the change made on them is refused
  // once, and the stored settings are drawn.
  await page.click("#sounds");
  found.back = await toastSays("settings back");
  await pages.waitFor(page, () => document.getElementById("settingsProblem").hidden, null, "banner gone");
  await pages.waitFor(page, () => !document.getElementById("sounds").checked, null, "stored switch shown");
  found.shownAfterwards = await page.evaluate(() => ({
    bannerHidden: document.getElementById("settingsProblem").hidden,
    sounds: document.getElementById("sounds").checked,
    words: document.querySelectorAll("#wordList .word").length,
  }));

  await page.click("#sounds");
  await pages.waitFor(page, () => state.settings.sounds === true, null, "saved once readable");
  return found;
});

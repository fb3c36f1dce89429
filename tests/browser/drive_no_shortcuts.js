// The settings tab against the real program on a desktop that offers no
// global shortcuts at all.
"use strict";
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const page = await pages.openMain();
  const button = () => page.evaluate(() => {
    const b = document.getElementById("hotkey");
    return { text: b.textContent, listening: b.classList.contains("listening"), disabled: b.disabled };
  });
  await pages.waitFor(page, () => document.getElementById("hotkey").textContent !== "…", null, "loaded");
  const found = {};
  found.atStart = await button();
  found.problem = await page.textContent("#hotkeyProblem");
  found.howto = await page.textContent("#howto");
  // A click on it, or a load after one, does not start listening either.
  await page.click("#hotkey", { force: true });
  await page.evaluate(() => load());
  found.afterClick = await button();
  return found;
});

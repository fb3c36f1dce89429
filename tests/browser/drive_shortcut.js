// Capturing a new dictation shortcut on the settings tab against the real
// program, which starts with its stored shortcut held by another program.
"use strict";
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const page = await pages.openMain();
  const button = () => page.evaluate(() => {
    const b = document.getElementById("hotkey");
    return { text: b.textContent, listening: b.classList.contains("listening") };
  });
  const found = {};
  // The problem at start: listening at once.
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null,
    "listening at start");
  found.atStart = await button();
  found.howto = await page.textContent("#howto");
  found.problem = await page.textContent("#hotkeyProblem");
  // A second load does not start listening again once it has stopped.
  await page.keyboard.press("Escape");
  found.afterEscape = await button();
  await page.evaluate(() => load());
  found.secondLoad = await button();

  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  await page.keyboard.press("Shift");
  found.shiftAlone = await button();
  await page.keyboard.press("KeyA");
  found.keyAlone = await button();
  await page.keyboard.press("F5");
  await pages.waitFor(page, () => document.getElementById("toast").textContent === "Tastenkürzel gespeichert", null,
    "F5 saved");
  found.f5 = await button();
  await pages.step("f5");

  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  for (const key of ["Meta", "Shift", "Alt", "Control"]) await page.keyboard.down(key);
  await page.keyboard.press("KeyD");
  for (const key of ["Control", "Alt", "Shift", "Meta"]) await page.keyboard.up(key);
  await pages.waitFor(page, () => state.settings.hotkey !== "F5", null, "four modifiers saved");
  found.fourModifiers = await page.evaluate(() => state.settings.hotkey);
  await pages.step("four");

  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  await page.keyboard.press("Shift+Escape");
  found.shiftEscape = await button();
  // Leaving the button stops listening too.
  await page.click("#hotkey");
  await pages.waitFor(page, () => document.getElementById("hotkey").classList.contains("listening"), null, "listening");
  await page.focus("#language");
  found.blurred = await button();
  return found;
});

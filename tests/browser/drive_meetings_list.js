// The meetings tab over fixture meetings: the list with lengths, statuses
// and early stops, the waiting banner, the recording notice, the meeting
// detection switch and an own minutes template. Prints what it found as JSON.
"use strict";
const { runDriver } = require("./program_pages");
const { readList, toastOf, showMeetingsTab } = require("./meeting_pages");

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  await showMeetingsTab(pages, page, pages.extra.rows);
  found.list = await readList(page);
  found.markup = await page.evaluate(() => document.querySelectorAll("#meetingsList :is(img, b, i, u, script)").length);
  found.pwned = await page.evaluate(() => window.pwned === true);
  found.template = await page.evaluate(() => ({
    options: [...document.querySelectorAll("#meetingTemplate option")].map((o) => `${o.value}=${o.textContent}`),
    value: document.getElementById("meetingTemplate").value,
    hint: document.getElementById("templateHint").textContent,
  }));
  found.notice = await page.textContent("#noticeText");
  await pages.shot(page, "meetings-list-light", { fullPage: true });

  await page.selectOption("#meetingTemplate", "baustelle");
  await pages.waitFor(page, () => document.getElementById("templateHint").textContent.startsWith("Begehung"), null, "template hint");
  found.ownHint = await page.textContent("#templateHint");
  found.copyToast = await toastOf(pages, page, () => page.click("#noticeCopy"), "copy notice");
  found.detectBefore = await page.isChecked("#detectMeetings");
  await page.click("#detectMeetings");
  await pages.waitFor(page, () => state.settings.detectMeetings === false, null, "switch saved");
  await pages.step("saved");
  found.retryToast = await toastOf(pages, page, () => page.click("#meetingWaiting [data-retry]"), "retry");

  const dark = await pages.openMain({ colorScheme: "dark" });
  await showMeetingsTab(pages, dark, pages.extra.rows);
  await pages.shot(dark, "meetings-list-dark", { fullPage: true });
  return found;
});

// The calendar row: two connect clicks in a row, the first run failing
// after the second started (silently), the second one succeeding, then
// disconnecting. Prints what it found as JSON.
"use strict";
const { STATE_LIMIT_MS } = require("./chromium");
const { runDriver } = require("./program_pages");
const { toastOf, showMeetingsTab } = require("./meeting_pages");

const readRow = (page) => page.evaluate(() => ({
  hint: document.getElementById("calendarHint").textContent,
  connect: document.getElementById("calendarConnect").hidden ? null : document.getElementById("calendarConnect").textContent,
  disconnect: !document.getElementById("calendarDisconnect").hidden,
  toast: document.getElementById("toast").textContent,
}));

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  let connectAnswers = 0;
  page.on("requestfinished", (request) => {
    if ((request.postData() || "").includes('"command":"calendar_connect"')) connectAnswers++;
  });
  await showMeetingsTab(pages, page, 0);
  found.before = await readRow(page);

  await page.click("#calendarConnect");
  found.waiting = await readRow(page);
  await pages.step("first-opened");
  await page.click("#calendarConnect");
  await page.evaluate(() => { document.getElementById("toast").textContent = ""; });
  // The first run fails now; only the latest click may report.
  await pages.step("first-failed");
  const until = Date.now() + STATE_LIMIT_MS;
  while (connectAnswers < 1) {
    if (Date.now() > until) throw new Error('waited for "the first connection answered"');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  found.afterOlderFailure = await readRow(page);

  found.connectToast = await toastOf(pages, page, () => pages.step("second-allowed"), "second connection");
  found.connected = await readRow(page);
  await pages.shot(page, "meetings-calendar-light", { clip: await page.locator("#meetingExtrasCard").boundingBox() });
  found.disconnectToast = await toastOf(pages, page, () => page.click("#calendarDisconnect"), "disconnect");
  found.disconnected = await readRow(page);
  return found;
});

// The news banner of the main window: the first focus asks for news,
// "Ansehen" hides the banner and opens the news page, and a new page life
// asks again and shows nothing. Prints what it found as JSON.
"use strict";
const { mainPage } = require("./main_page");
const { runDriver } = require("./program_pages");

const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));
const newsAnswered = (page) =>
  page.waitForResponse((response) => (response.request().postData() || "").includes('"whats_new"'))
    .catch((error) => { throw new Error(`waited for "the news asked again": ${error.message}`); });

runDriver(async (pages) => {
  const found = {};
  const page = await pages.openMain();
  const { text, visible, waitVisible } = mainPage(pages, page);

  await focusWindow(page);
  await waitVisible("newsHint", "news banner");
  found.shown = { title: await text("newsTitle"), hint: await text("newsText"),
                  buttons: [await text("newsOpen"), await text("newsClose")] };
  await pages.shot(page, "news-banner", { fullPage: true });
  await page.click("#newsOpen");
  found.hiddenAfterOpen = !(await visible("newsHint"));
  await pages.step("news-page-opened");

  const asked = newsAnswered(page);
  await page.reload();
  await focusWindow(page);
  await asked;
  found.shownInNextPageLife = await visible("newsHint");
  return found;
});

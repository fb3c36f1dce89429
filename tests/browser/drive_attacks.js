// Attacks on the real program's pages from the same machine, played in the
// person's browser (page_attacks_test.cpp). Prints what it found as JSON.
//   extra.attack "foreign port": the browser, once it has the bridge's
//     cookie, visits a page on another port of 127.0.0.1 (extra.foreign),
//     which tries to reach the bridge; the test then acts with the cookie
//     that page's server received (step "foreign-visited").
//   extra.attack "idle crowd": while the test holds idle connections of
//     another user (step "crowd-held"), the page reloads and calls commands.
// Either way the main page must still answer its commands afterwards.
"use strict";
const { runDriver } = require("./program_pages");

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error) }));

// What a page of another port finds when it reaches for the bridge.
async function visitForeignPage(pages) {
  // Not watched as the program's pages are: it lives outside the bridge.
  const page = await pages.context.newPage();
  await page.goto(`${pages.extra.foreign}/fremd.html`);
  await pages.waitFor(page, () => window.results !== undefined, null, "foreign page tried the bridge");
  const found = await page.evaluate(() => window.results);
  // A link from there to the bridge's page.
  const [navigation] = await Promise.all([page.waitForNavigation(), page.click("#zur-seite")]);
  found.linkStatus = navigation ? navigation.status() : 0;
  found.linkBody = await page.evaluate(() => document.body.textContent);
  await page.close();
  return found;
}

// The page's own commands: the state, and one with an effect the test sees.
async function ownCommands(page, text) {
  return page.evaluate(async (t) => {
    const state = await invoke("get_state");
    await invoke("copy_text", { text: t });
    return { stateIsObject: typeof state === "object" && state !== null };
  }, text);
}

runDriver(async (pages) => {
  const found = {};
  const main = await pages.openMain();
  if (pages.extra.attack === "foreign port") {
    found.foreign = await visitForeignPage(pages);
    await pages.step("foreign-visited");
  } else {
    await pages.step("crowd-held");
    found.calls = [];
    for (let i = 0; i < 5; ++i) found.calls.push(await settle(main.evaluate(() => invoke("get_state").then(() => "ok"))));
    await main.reload();
    await pages.waitFor(main, () => document.getElementById("version").textContent !== "", null, "reloaded page drawn");
  }
  found.own = await ownCommands(main, "Eigener Text");
  return found;
});

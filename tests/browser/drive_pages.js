// Opens the test pages in headless Debian chromium and prints what they
// found as one JSON object: node drive_pages.js <main page address> <bar page address>
"use strict";
const { withChromium } = require("./chromium");

const [mainAddress, barAddress] = process.argv.slice(2);

// Another page of the bridge opened in a tab of its own: such a tab needs
// the run's secret that the printed address carries in its fragment.
const pageAddress = (name) => {
  const url = new URL(name, mainAddress);
  url.hash = new URL(mainAddress).hash;
  return url.href;
};

async function waitForResults(page, ready) {
  try {
    await page.waitForFunction(ready);
  } catch (error) {
    const partial = await page.evaluate(() => window.results).catch(() => undefined);
    throw new Error(`${page.url()}: ${error.message}\nresults so far: ${JSON.stringify(partial)}`);
  }
  return page.evaluate(() => window.results);
}

// The brand's palettes as the system appearance switches: the page's
// ground, and a primary button's background at rest and under the pointer.
async function palettes(context) {
  const page = await context.newPage();
  const found = {};
  for (const name of ["look.html", "look-dark.html"]) {
    await page.goto(pageAddress(name));
    for (const colorScheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme });
      await page.mouse.move(0, 0);
      const ground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      await page.hover("#primary");
      const hovered = await page.evaluate(() => getComputedStyle(document.getElementById("primary")).backgroundColor);
      found[`${name} ${colorScheme}`] = { ground, hovered };
    }
  }
  await page.close();
  return found;
}

// How many review stars light up with the pointer on the second star, and
// in the row's empty part right of the last one.
async function stars(context) {
  const page = await context.newPage();
  await page.goto(pageAddress("look.html"));
  const lit = () => page.evaluate(() => {
    const buttons = [...document.querySelectorAll("#stars button")];
    return buttons.map((b) => getComputedStyle(b).color);
  });
  await page.mouse.move(0, 0);
  const none = await lit();
  await page.hover("#stars button:nth-child(2)");
  const second = await lit();
  const row = await page.locator("#stars").boundingBox();
  await page.mouse.move(row.x + row.width - 2, row.y + row.height / 2);
  const emptyPart = await lit();
  await page.close();
  const count = (colors) => colors.filter((c) => c !== none[0]).length;
  return { second: count(second), emptyPart: count(emptyPart) };
}

// The main window's script on a brand variant without any of its blocks:
// it starts without an error, and a missing id gives one detached element.
async function brandVariant(context) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(pageAddress("brand.html"));
  await page.waitForFunction(() => typeof showTab === "function");
  const lookup = await page.evaluate(() => {
    const first = $("nirgends");
    return { same: first === $("nirgends"), detached: first !== null && !first.isConnected };
  });
  await page.close();
  return { ...lookup, errors };
}

async function main() {
  await withChromium("plappino-browser-", async (context) => {
    const mainPage = await context.newPage();
    await mainPage.goto(mainAddress);
    const mainResults = await waitForResults(mainPage, () => window.results && window.results.done);
    mainResults.answerText = await mainPage.textContent("#answer");
    mainResults.address = mainPage.url();

    // A tab opened at the bare address (the cookie is there, the secret not).
    const bare = await context.newPage();
    await bare.goto(new URL("index.html", mainAddress).href);
    const bareResults = await waitForResults(bare, () => window.results && window.results.done);
    await bare.close();

    const bar = await context.newPage();
    await bar.goto(barAddress);
    const first = await waitForResults(bar, () => window.results && window.results.states.length > 0);
    // A reloaded bar page hears the current state again.
    await bar.reload();
    const reloaded = await waitForResults(bar, () => window.results && window.results.states.length > 0);
    const look = await bar.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      styledColor: getComputedStyle(document.getElementById("styled")).color,
      shown: document.getElementById("state").textContent,
    }));
    process.stdout.write(JSON.stringify({
      main: mainResults,
      bare: { echo: bareResults.echo },
      bar: { first: first.states, reloaded: reloaded.states, look },
      palettes: await palettes(context),
      stars: await stars(context),
      brand: await brandVariant(context),
    }));
  });
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack ? error.stack : error) + "\n");
  process.exit(1);
});

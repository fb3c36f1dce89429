// Plays the person's browser in a sign-in: opens the address the program
// handed to the opener in headless Debian chromium, follows the provider's
// page back to the program's callback and prints what the browser ends on
// as one JSON object: node drive_sign_in.js <address>
"use strict";
const { withChromium } = require("./chromium");

async function main() {
  const [address] = process.argv.slice(2);
  await withChromium("plappino-sign-in-", async (context) => {
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForURL(/\/voxhafen-/);
    await page.waitForSelector("main h1");
    const found = await page.evaluate(() => ({
      url: location.href,
      title: document.title,
      heading: document.querySelector("main h1").textContent,
      text: document.querySelector("main p").textContent,
      ground: getComputedStyle(document.body).backgroundColor,
    }));
    process.stdout.write(JSON.stringify(found));
  });
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});

// Plays the person's browser in a sign-in: opens the address the program
// handed to the opener in headless Debian chromium, follows the provider's
// page back to the program's callback and prints what the browser ends on
// as one JSON object: node drive_sign_in.js <address>
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");

async function main() {
  const [address] = process.argv.slice(2);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "plappino-sign-in-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
    ],
  });
  try {
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForURL(/\/voxhafen-/, { timeout: 20000 });
    await page.waitForSelector("main h1", { timeout: 20000 });
    const found = await page.evaluate(() => ({
      url: location.href,
      title: document.title,
      heading: document.querySelector("main h1").textContent,
      text: document.querySelector("main p").textContent,
      ground: getComputedStyle(document.body).backgroundColor,
    }));
    process.stdout.write(JSON.stringify(found));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});

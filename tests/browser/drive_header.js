// Reads the main window's header once it is drawn.
"use strict";
const { runDriver } = require("./program_pages");

runDriver(async (pages) => {
  const page = await pages.openMain();
  return { howto: await page.textContent("#howto") };
});

// The own-words, subject-area and snippet cards against the real program,
// from fixture files: chips from a mixed own-words text, adding and
// removing words, the word-list import through the file dialog, word
// suggestions and snippets up to the limit.
"use strict";
const path = require("path");
const { runDriver } = require("./program_pages");

async function shots(pages, page) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const card of ["wordsCard", "domainsCard", "snippetsCard"]) {
      // The snippet card holds 99 rows: its head and first rows show enough.
      const box = await page.$eval(`#${card}`, (node) => {
        const r = node.getBoundingClientRect();
        return { x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width, height: Math.min(r.height, 560) };
      });
      await page.screenshot({ path: path.join(pages.input.shots, `settings-${card}-${scheme}.png`), fullPage: true,
        clip: box });
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
}

runDriver(async (pages) => {
  const page = await pages.openMain();
  const found = {};
  const toastSays = async (text) => {
    await pages.waitFor(page, (t) => document.getElementById("toast").textContent === t, text, `toast "${text}"`);
    return text;
  };
  const chips = () => page.$$eval("#wordList .word", (all) => all.map((c) => ({
    text: c.querySelector(".text").textContent,
    remove: c.querySelector("button").getAttribute("aria-label"),
  })));
  const fixups = () => page.evaluate(() => state.settings.fixups);

  await pages.waitFor(page, () => !document.getElementById("suggestBox").hidden, null, "suggestions");
  found.chips = await chips();
  found.suggestions = await page.$$eval("#suggestList .word button.take", (all) => all.map((b) => b.textContent));
  if (found.suggestions.length !== 2) return found;
  await page.click("#wrongToggle");
  await page.click("#domainList button >> nth=1");
  await shots(pages, page);
  await page.click("#wrongToggle");
  found.firstStepsHidden = await page.isHidden("#firstSteps");
  found.teamSnippets = await page.$$eval("#teamSnippetList .row", (all) => all.map((r) => r.textContent));
  found.snippetRows = await page.$$eval("#snippetList .row", (all) => all.length);
  found.hostileSnippet = await page.$$eval("#snippetList .row", (all) => [all[0].querySelector(".title").textContent,
    all[0].querySelector(".hint").textContent, all[0].querySelectorAll("b, script").length]);

  // Removing the plain word keeps the others, normalised, and the kept line as written.
  await page.click('#wordList button[aria-label="Weber-Schmitz entfernen"]');
  await pages.waitFor(page, () => !state.settings.fixups.startsWith("Weber-Schmitz"), null, "word removed");
  found.afterRemove = await fixups();

  // Adding: an empty word, a word already there, the same with a wrong spelling.
  await page.click("#wordAdd");
  found.emptyWord = await toastSays("Erst ein Wort eintippen");
  await page.fill("#wordInput", " kowalczyk ");
  await page.press("#wordInput", "Enter");
  found.duplicate = await toastSays("Steht schon drin");
  await page.click("#wrongToggle");
  found.toggleOpen = await page.textContent("#wrongToggle");
  await page.fill("#wordWrong", "kowaltschik");
  await page.click("#wordAdd");
  found.added = await toastSays("„kowalczyk“ gemerkt");
  found.inputsEmptied = await page.evaluate(() => [document.getElementById("wordInput").value,
    document.getElementById("wordWrong").value]);
  found.afterAdd = await fixups();

  // A suggestion taken over, another one no longer suggested.
  await page.click("#suggestList button.take");
  await toastSays(`„${found.suggestions[0].slice(2)}“ gemerkt`);
  await page.click("#suggestList button.remove");
  await pages.waitFor(page, () => state.settings.ignoredWords.length === 1, null, "word ignored");
  found.ignored = await page.evaluate(() => state.settings.ignoredWords);

  // The word list through the file dialog the test answers.
  await page.click("#dragonImport");
  await pages.step("dialog");
  await pages.waitFor(page, () => !document.getElementById("dragonResult").hidden, null, "the word list's import result");
  found.dragonToast = await page.textContent("#toast");
  found.dragonResult = await page.textContent("#dragonResult");
  found.dragonHow = await page.isVisible("#dragonHow");
  found.afterImport = await fixups();

  // Snippets: refusals first, then the 100th, then the refused 101st.
  await page.click("#snippetAdd");
  await page.fill("#snippetCue", "!!! …");
  await page.fill("#snippetText", "x");
  await page.click("#snippetSave");
  found.punctuationCue = await toastSays("Erst ein Stichwort eintippen");
  await page.fill("#snippetCue", "Meine   Signatur!");
  await page.fill("#snippetText", "  \r\n ");
  await page.click("#snippetSave");
  found.emptyText = await toastSays("Erst den Text eintippen");
  await page.fill("#snippetText", "Viele Grüße\r\nMax");
  await page.click("#snippetSave");
  found.sameCue = await toastSays("Dieses Stichwort gibt es schon");
  await page.fill("#snippetCue", "  Neue   Adresse ");
  await page.click("#snippetSave");
  found.hundredth = await toastSays("„Neue Adresse“ gemerkt");
  found.formClosed = await page.isHidden("#snippetForm");
  found.lastSnippet = await page.evaluate(() => state.settings.snippets.at(-1));
  await page.click("#snippetAdd");
  found.hundredFirst = await toastSays("Mehr als 100 Bausteine gehen nicht");
  found.formStaysClosed = await page.isHidden("#snippetForm");
  // Editing keeps the snippet's place, and its own cue is no duplicate.
  await page.locator("#snippetList .row").filter({ hasText: "meine signatur" }).getByRole("button", { name: "Ändern" })
    .click();
  found.editForm = await page.evaluate(() => [document.getElementById("snippetCue").value,
    document.getElementById("snippetText").value, document.getElementById("snippetAdd").hidden]);
  await page.press("#snippetCue", "Enter");
  found.enterMovesOn = await page.evaluate(() => document.activeElement.id);
  await page.fill("#snippetText", "Beste Grüße");
  await page.click("#snippetSave");
  found.edited = await toastSays("„meine signatur“ gemerkt");
  found.editedSnippet = await page.evaluate(() => state.settings.snippets[98]);
  await page.click('#snippetList button[aria-label="Neue Adresse löschen"]');
  found.deleted = await toastSays("„Neue Adresse“ gelöscht");
  found.count = await page.evaluate(() => state.settings.snippets.length);
  return found;
});

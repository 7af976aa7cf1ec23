// Prints what an Anki package (.apkg) holds as another program reads it: its decks with their
// cards' note type and fields, and its media by name with their size and SHA-1, as JSON.
// Usage: node read-apkg.mjs FILE.apkg
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { readAnkiPackage } from 'anki-reader';

const [path] = process.argv.slice(2);
if (!path) {
    console.error('usage: node read-apkg.mjs FILE.apkg');
    process.exit(2);
}

const { collection, media } = await readAnkiPackage(new Blob([await readFile(path)]));
const decks = Object.values(collection.getDecks()).map((deck) => ({
    name: deck.getName(),
    cards: Object.values(deck.getCards()).map((card) => ({
        noteType: card.getModel()?.getName() ?? null,
        fields: card.getFields(),
    })),
}));
const files = [];
for (const [name, blob] of Object.entries(media)) {
    const bytes = Buffer.from(await blob.arrayBuffer());
    files.push({ name, bytes: bytes.length, sha1: createHash('sha1').update(bytes).digest('hex') });
}
process.stdout.write(JSON.stringify({ decks, media: files }) + '\n');

// Prints the subscriptions of an OPML file as another program reads them: the list's title and
// date, then each feed's title, text and address, as JSON. Usage: node read-opml.mjs FILE.opml
import { createReadStream } from 'node:fs';
import OpmlParser from 'opmlparser';

const [path] = process.argv.slice(2);
if (!path) {
    console.error('usage: node read-opml.mjs FILE.opml');
    process.exit(2);
}

// Any complaint of the reader's fails the run: what we write must read cleanly.
const parser = new OpmlParser({ resume_saxerror: false });
const feeds = [];
parser.on('error', (error) => {
    console.error(error.message);
    process.exit(1);
});
parser.on('readable', () => {
    for (let outline; (outline = parser.read()); ) {
        if (outline['#type'] === 'feed')
            feeds.push({ title: outline.title, text: outline.text, xmlUrl: outline.xmlurl, type: outline.type });
    }
});
parser.on('end', () => {
    const meta = parser.meta ?? {};
    process.stdout.write(
        JSON.stringify({ title: meta.title, dateCreated: meta.datecreated, feeds }) + '\n',
    );
});
createReadStream(path).pipe(parser);

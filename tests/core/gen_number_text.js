// Writes tests/fixtures/core/number_text.tsv.gz: 100,000 doubles and the specials
// with node's String(x), the oracle for the script ToString of numbers.
// Line: <16 hex digits of the double's bits> TAB <expected text> [TAB band]
// "band" marks numbers whose decimal point position n satisfies 21 < n <= k + 20
// (k digits): node writes them in exponent form, the engine in full; for those the
// expected text is node's digits laid out without an exponent.
// Run once: node tests/core/gen_number_text.js
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

let state = 0x9E3779B97F4A7C15n;
function next64() { // xorshift64*
    state ^= state >> 12n; state ^= (state << 25n) & 0xFFFFFFFFFFFFFFFFn; state ^= state >> 27n;
    return (state * 0x2545F4914F6CDD1Dn) & 0xFFFFFFFFFFFFFFFFn;
}
const unit = () => Number(next64() >> 11n) / 2 ** 53;
const intBelow = (n) => Math.floor(unit() * n);

const view = new DataView(new ArrayBuffer(8));
function fromBits(bits) { view.setBigUint64(0, bits); return view.getFloat64(0); }
function bitsOf(x) { view.setFloat64(0, x); return view.getBigUint64(0).toString(16).padStart(16, '0'); }

function randomDouble() {
    const pick = intBelow(10);
    if (pick < 3) { // any bit pattern but NaN
        for (;;) { const x = fromBits(next64()); if (!Number.isNaN(x)) return x; }
    }
    const sign = unit() < 0.5 ? -1 : 1;
    if (pick < 6) return sign * unit() * 10 ** (intBelow(45) - 12);
    if (pick < 8) return sign * intBelow(10 ** (1 + intBelow(6))) / 10 ** intBelow(9);
    if (pick < 9) return sign * (unit() < 0.5 ? intBelow(2 ** 53) : 10 ** intBelow(30) + intBelow(3) - 1);
    return sign * (1 + intBelow(99999)) * 10 ** (17 + intBelow(24)); // around the band
}

// Node's text laid out by the engine's rule: exponent form only when n < -5 or n > k + 20.
function engineLayout(text) {
    const match = /^(-?)(\d)(?:\.(\d+))?e\+(\d+)$/.exec(text);
    if (!match) return null;
    const digits = match[2] + (match[3] || '');
    const n = Number(match[4]) + 1;
    if (n <= digits.length + 20) return match[1] + digits + '0'.repeat(n - digits.length);
    return null;
}

const specials = [NaN, Infinity, -Infinity, 0, -0, Number.MIN_VALUE, -Number.MIN_VALUE, Number.MAX_VALUE,
    Number.EPSILON, 1e21, 1e-7, 1.5e-7, 123e-9, 0.000001, 1e-6, 1e-5, 123.456, 1.5e21, 1e20, 2 ** 53, 2 ** 63,
    0.1, 0.2, 0.30000000000000004, 5e-324, 2.2250738585072014e-308, 1e100, 999999999999999900000];
const lines = [];
const values = specials.concat(Array.from({ length: 100000 }, randomDouble));
for (const x of values) {
    const text = String(x);
    const band = engineLayout(text);
    lines.push(band === null ? `${bitsOf(x)}\t${text}` : `${bitsOf(x)}\t${band}\tband`);
}
const out = path.join(__dirname, '..', 'fixtures', 'core', 'number_text.tsv.gz');
fs.writeFileSync(out, zlib.gzipSync(lines.join('\n') + '\n', { level: 9 }));
console.log(`${lines.length} lines, ${lines.filter((l) => l.endsWith('band')).length} in the band -> ${out}`);

// Writes tests/fixtures/core/string_to_number.tsv.gz: generated decimal texts with
// node's Number(s), the oracle for the script ToNumber of strings.
// Line: <hex of the text's UTF-8 bytes> TAB <16 hex digits of the result's bits, or NaN>
// Only forms on which the engine's rule and node agree are generated: no hex, binary
// or octal prefixes, and only white space that both count (Unicode 8.0 categories
// and the current standard's white space overlap there).
// Run once: node tests/core/gen_string_to_number.js
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

let state = 0x2545F4914F6CDD1Dn;
function next64() { // xorshift64*
    state ^= state >> 12n; state ^= (state << 25n) & 0xFFFFFFFFFFFFFFFFn; state ^= state >> 27n;
    return (state * 0x9E3779B97F4A7C15n) & 0xFFFFFFFFFFFFFFFFn;
}
const unit = () => Number(next64() >> 11n) / 2 ** 53;
const intBelow = (n) => Math.floor(unit() * n);
const pick = (list) => list[intBelow(list.length)];

const spaces = [' ', '\t', '\n', '\r', '\r\n', '\v', '\f', '\u00a0', '\u1680', '\u2000', '\u2003', '\u200a',
    '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
const junk = ['a', 'e', 'E', '.', '_', ',', '-', '+', '#', 'z', ' 1', '\u00e9', '\u20ac', 'Infinity', 'NaN'];

function digits(count) {
    let s = '';
    for (let i = 0; i < count; ++i) s += String(intBelow(10));
    return s;
}
function padding() {
    let s = '';
    for (let i = intBelow(4) === 0 ? 1 + intBelow(3) : 0; i > 0; --i) s += pick(spaces);
    return s;
}
function lengthOfDigits() {
    const r = intBelow(20);
    return r < 14 ? intBelow(8) : r < 18 ? 8 + intBelow(20) : 28 + intBelow(800);
}
function body() {
    const r = intBelow(40);
    if (r === 0) return pick(['Infinity', '+Infinity', '-Infinity', 'infinity', 'INFINITY', 'Infinit']);
    let s = pick(['', '', '', '+', '-']);
    s += digits(lengthOfDigits());
    if (intBelow(2)) s += '.' + digits(lengthOfDigits());
    if (intBelow(3) === 0) {
        s += pick(['e', 'E']) + pick(['', '+', '-']);
        const e = intBelow(6);
        s += e === 0 ? '' : String(intBelow(10 ** (e < 4 ? e : 3)));
    }
    return s;
}
function sample() {
    let s = padding() + body() + padding();
    if (intBelow(12) === 0) s = intBelow(2) ? s + pick(junk) : pick(junk) + s;
    return s;
}

const fixed = ['', ' ', '\t\n', '0', '-0', '+0', '.5', '5.', '.', '+', '-', '+.5', '-.5e1', '1e3', '1E+3', '1e-3',
    '1e', '1e+', '  12  ', '12px', '1X5', '00012', '1.7976931348623157e308', '1.7976931348623159e308', '1e309',
    '2e-324', '3e-324', '4.9406564584124654e-324', '0.000001', '123456789012345678901234567890', '9007199254740993',
    '.e1', 'e1', '1..2', '1.2.3', '--1', '+-1', '1 2', '\u00a012\u00a0', '\ufeff7', '1_000'];
const texts = fixed.concat(Array.from({ length: 20000 }, sample));
const view = new DataView(new ArrayBuffer(8));
const lines = texts.map((s) => {
    const x = Number(s);
    let bits = 'NaN';
    if (!Number.isNaN(x)) { view.setFloat64(0, x); bits = view.getBigUint64(0).toString(16).padStart(16, '0'); }
    return `${Buffer.from(s, 'utf8').toString('hex')}\t${bits}`;
});
const out = path.join(__dirname, '..', 'fixtures', 'core', 'string_to_number.tsv.gz');
fs.writeFileSync(out, zlib.gzipSync(lines.join('\n') + '\n', { level: 9 }));
console.log(`${lines.length} lines, ${lines.filter((l) => l.endsWith('NaN')).length} NaN -> ${out}`);

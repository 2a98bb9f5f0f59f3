// Writes tests/script/cases/number_math.jsonl: node's answers for toString with
// a radix over dyadic fractions, toFixed away from exact ties, and the Math
// functions over ordinary arguments. Numbers travel as the hex of their bits.
//   node tests/script/gen_number_math_cases.js
'use strict';
const fs = require('fs');
const path = require('path');

let seed = 0x2545f491;
const rand = () => {
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed / 4294967296;
};
const bits = (x) => {
    const b = Buffer.alloc(8);
    b.writeDoubleLE(x);
    return b.readBigUInt64LE().toString(16);
};
const lines = [];

for (const radix of [2, 4, 8, 16, 32]) {
    for (let i = 0; i < 200; i++) {
        const m = Math.floor(rand() * 2 ** 40);
        const k = Math.floor(rand() * 60);
        const x = (rand() < 0.5 ? -1 : 1) * m / 2 ** k;
        lines.push({ radix, x: bits(x), text: x.toString(radix) });
    }
}

// A tie: the exact expansion past the kept digits is 5 then zeros, where node
// rounds up and printf to even.
const tie = (x, f) => {
    const exact = Math.abs(x).toFixed(100);
    const tail = exact.slice(exact.indexOf('.') + 1 + f);
    return /^50*$/.test(tail);
};
for (let i = 0; i < 1000; i++) {
    const x = (rand() < 0.5 ? -1 : 1) * rand() * 10 ** Math.floor(rand() * 24 - 6);
    const f = Math.floor(rand() * 21);
    if (tie(x, f)) continue;
    lines.push({ fixed: f, x: bits(x), text: x.toFixed(f) });
}

const unary = ['abs', 'acos', 'asin', 'atan', 'ceil', 'cos', 'exp', 'floor', 'log', 'sin', 'sqrt', 'tan'];
for (const name of unary) {
    for (let i = 0; i < 50; i++) {
        const small = name === 'acos' || name === 'asin';
        const x = small ? rand() * 2 - 1 : name === 'log' || name === 'sqrt' ? rand() * 1000 : rand() * 200 - 100;
        lines.push({ math: name, args: [bits(x)], result: bits(Math[name](x)) });
    }
}
for (const name of ['atan2', 'pow', 'max', 'min']) {
    for (let i = 0; i < 50; i++) {
        const a = name === 'pow' ? rand() * 10 : rand() * 200 - 100;
        const b = name === 'pow' ? rand() * 20 - 10 : rand() * 200 - 100;
        lines.push({ math: name, args: [bits(a), bits(b)], result: bits(Math[name](a, b)) });
    }
}

fs.writeFileSync(path.join(__dirname, 'cases', 'number_math.jsonl'),
    lines.map((l) => JSON.stringify(l)).join('\n') + '\n');

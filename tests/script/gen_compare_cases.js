// Writes tests/script/cases/compare.jsonl: the conversions of a corpus of values
// and ==, === and < over every pair of them, as callbuiltins -script lines. Its
// answers come from script_oracle.js (compare.node.jsonl).
//   node tests/script/gen_compare_cases.js && node tests/script/script_oracle.js \
//       tests/script/cases/compare.jsonl > tests/script/cases/compare.node.jsonl
'use strict';
const fs = require('fs');
const path = require('path');

const fn = (name) => ({ fn: name });
const corpus = [
    0, { num: '-0' }, 1, -1, 1.5, 10, 1e21, { num: 'NaN' }, { num: 'Infinity' }, { num: '-Infinity' },
    '', '0', '1', '1.0', ' 12 ', '0x1A', 'Infinity', 'abc', 'ab', 'a', 'B', '10', '9', 'é',
    null, { undef: 0 }, true, false,
    { obj: [['valueOf', fn('k42')]] },
    { obj: [['toString', fn('kStr')]] },
    { obj: [['valueOf', fn('self')], ['toString', fn('kStr')]] },
    { obj: [['valueOf', fn('kStr')], ['toString', fn('self')]] },
    { obj: [['valueOf', fn('self')], ['toString', fn('self')]] },
    { obj: [] },
];
const lines = [];
corpus.forEach((x, i) => lines.push(JSON.stringify({ let: [`c${i}`, x] })));
const v = (i) => ({ v: `c${i}` });
const conversions = ['ToNumber', 'ToString', 'ToBoolean', 'ToInt32', 'ToUint32', 'ToInteger'];
// Left to the Part rows: ToInt32 and ToUint32 of magnitudes from 2^63 (0 here),
// ToInteger of a value that cannot convert (0 here), and === between a bool and
// a number (one kind here).
const huge = (x) => typeof x === 'number' && Math.abs(x) >= 2 ** 63 && Number.isFinite(x);
const unconvertible = (x) => x && x.obj && !x.obj.some(([, f]) => f.fn === 'k42' || f.fn === 'kStr');
const numberish = (x) => typeof x === 'number' || typeof x === 'boolean' || (x && x.num !== undefined);
corpus.forEach((x, i) => {
    for (const name of conversions) {
        if ((huge(x) && (name === 'ToInt32' || name === 'ToUint32')) || (unconvertible(x) && name === 'ToInteger')) continue;
        lines.push(JSON.stringify({ op: [name, v(i)] }));
    }
    for (const hint of ['number', 'string']) lines.push(JSON.stringify({ op: ['ToPrimitive', v(i), hint] }));
    lines.push(JSON.stringify({ op: ['ToPrimitive', v(i)] }));
});
// ToObject of the values that are not strings (String objects get their index
// properties with the String constructor).
corpus.forEach((x, i) => { if (typeof x !== 'string') lines.push(JSON.stringify({ op: ['ToObject', v(i)] })); });
corpus.forEach((x, i) => corpus.forEach((y, j) => {
    for (const op of ['==', '===', '<']) {
        if (op === '===' && numberish(x) && numberish(y) && typeof x !== typeof y) continue;
        lines.push(JSON.stringify({ op: [op, v(i), v(j)] }));
    }
    lines.push(JSON.stringify({ op: ['<', v(i), v(j), false] }));
}));
fs.writeFileSync(path.join(__dirname, 'cases', 'compare.jsonl'), lines.join('\n') + '\n');
console.log(`${lines.length} lines`);

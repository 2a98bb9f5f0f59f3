// Writes tests/script/cases/calendar_years.txt: for every year from -2000 to
// 4000, node's day number of 1 January and the length of February, which with
// the fixed lengths of the other months give every day's date.
//   node tests/script/gen_calendar_cases.js
'use strict';
const fs = require('fs');
const path = require('path');

const dayOf = (y, m, d) => {
    const t = new Date(0);
    t.setUTCFullYear(y, m, d); // Date.UTC would read years 0 .. 99 as 1900 ..
    return t.getTime() / 86400000;
};
const lines = [];
for (let y = -2000; y <= 4000; y++)
    lines.push(`${y} ${dayOf(y, 0, 1)} ${dayOf(y, 2, 1) - dayOf(y, 1, 1)}`);
fs.writeFileSync(path.join(__dirname, 'cases', 'calendar_years.txt'), lines.join('\n') + '\n');

// toISOString of random time values in the years 0 .. 9999.
let seed = 0x9e3779b9;
const rand = () => {
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed / 4294967296;
};
const low = dayOf(0, 0, 1) * 86400000;
const high = dayOf(10000, 0, 1) * 86400000;
const iso = [];
for (let i = 0; i < 1000; i++) {
    const t = Math.floor(low + rand() * (high - low));
    iso.push(`${t} ${new Date(t).toISOString()}`);
}
fs.writeFileSync(path.join(__dirname, 'cases', 'iso_times.txt'), iso.join('\n') + '\n');

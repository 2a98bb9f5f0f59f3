// Writes script_rows.golden: the script-object rows of the arithmetic and
// comparison instructions as node computes them. Run once with
// `node script_rows.js > script_rows.golden` and review the difference.
'use strict';
const ops = {
  add: (a, b) => a + b, sub: (a, b) => a - b, mul: (a, b) => a * b, div: (a, b) => a / b,
  mod: (a, b) => a % b, and: (a, b) => a & b, or: (a, b) => a | b, xor: (a, b) => a ^ b,
  shl: (a, b) => a << b, shr: (a, b) => a >> b, ushr: (a, b) => a >>> b,
  lt: (a, b) => a < b, gt: (a, b) => a > b, le: (a, b) => a <= b, ge: (a, b) => a >= b,
  eq: (a, b) => a == b, ne: (a, b) => a != b, seq: (a, b) => a === b, sne: (a, b) => a !== b,
};
const operands = [['n', 5], ['n', -8], ['n', 0], ['n', -0], ['n', 1.5], ['n', NaN], ['n', Infinity],
                  ['n', 2147483648], ['s', '3'], ['s', 'a'], ['s', ''], ['s', '10']];
function text(x) {
  if (typeof x === 'string') return 'str:' + x;
  if (typeof x === 'boolean') return 'bool:' + (x ? 1 : 0);
  if (Number.isNaN(x)) return 'nan';
  if (Object.is(x, -0)) return '-0';
  if (x === Infinity) return 'inf';
  if (x === -Infinity) return '-inf';
  return String(x);
}
function operand([kind, v]) {
  return kind + ':' + (kind === 'n' ? text(v) : v);
}
const lines = [];
for (const name of Object.keys(ops))
  for (const l of operands)
    for (const r of operands)
      lines.push([name, operand(l), operand(r), text(ops[name](l[1], r[1]))].join('\t'));
process.stdout.write(lines.join('\n') + '\n');

// The node oracle of `callbuiltins -script`: reads the same expression lines and
// writes the answers in the same form, computed by node's own object model.
// Objects and functions take node's Object.prototype and Function.prototype, as
// the runtime's take its own; arrays take node's Array.prototype.
//
//   node tests/script/script_oracle.js CASES.jsonl > CASES.node.jsonl
//   node tests/script/script_oracle.js --part PART_ROWS.jsonl > PART_ROWS.node.jsonl
//
// With --part each line is {"why", "e", "part"}: the output line is node's own
// answer to "e", which the test expects to differ from the Part's answer "part".
// Run by hand when a case file changes; the outputs are checked in.
'use strict';
const fs = require('fs');

const UNSET = Symbol('unset');
const ObjectPrototype = Object.prototype;
const FunctionPrototype = Function.prototype;

class RArr {
    constructor(items) { this.items = items; }
}

// Errors the runtime raises with a message of its own; every other TypeError of
// the language is "NoMessage" there.
class Raised extends Error {
    constructor(name, message) { super(message); this.raisedName = name; }
}

function sloppyPut(o, k, v) { return Function('o', 'k', 'v', 'o[k] = v;')(o, k, v); }
function sloppyDelete(o, k) { return Function('o', 'k', 'return delete o[k];')(o, k); }
function strictPut(o, k, v) { o[k] = v; }

const natives = {
    add: () => ({ add(a, b) { return Number(a) + Number(b); } }).add,
    twice: () => ({ twice(a) { return 2 * Number(a); } }).twice,
    isEven: () => ({ isEven(a) { return Number(a) % 2 === 0; } }).isEven,
    numAsc: () => ({ numAsc(a, b) { return Number(a) - Number(b); } }).numAsc,
    k42: () => ({ k42() { return 42; } }).k42,
    kStr: () => ({ kStr() { return '7'; } }).kStr,
    self: () => ({ self() { return this; } }).self,
    setV: () => Function('return ({ setV(a) { this.v = a; } }).setV;')(),
    argc: () => ({ argc() { return arguments.length; } }).argc,
    throwType: () => ({ throwType() { throw new Raised('TypeError', 'thrown by throwType'); } }).throwType,
};

function isObject(x) { return (typeof x === 'object' && x !== null && !(x instanceof RArr)) || typeof x === 'function'; }

// ES5 [[CanPut]] over the chain.
function canPut(o, k) {
    const own = Object.getOwnPropertyDescriptor(o, k);
    if (own) return 'get' in own || 'set' in own ? own.set !== undefined : own.writable;
    const proto = Object.getPrototypeOf(o);
    if (proto === null) return Object.isExtensible(o);
    for (let p = proto; p; p = Object.getPrototypeOf(p)) {
        const inherited = Object.getOwnPropertyDescriptor(p, k);
        if (!inherited) continue;
        if ('get' in inherited || 'set' in inherited) return inherited.set !== undefined;
        return Object.isExtensible(o) && inherited.writable;
    }
    return Object.isExtensible(o);
}

function defaultValue(x, hint) {
    if (!isObject(x)) return x;
    const order = hint === 'string' ? ['toString', 'valueOf'] : ['valueOf', 'toString'];
    for (const name of order) {
        const method = x[name];
        if (typeof method === 'function') {
            const answer = Reflect.apply(method, x, []);
            if (!isObject(answer)) return answer;
        }
    }
    throw new TypeError('no primitive');
}

// ES5 abstract equality, with the runtime's messages for failed conversions.
function looseEquals(x, y) {
    const kind = (v) => (v === null ? 'null' : typeof v === 'function' ? 'object' : typeof v);
    const kx = kind(x);
    const ky = kind(y);
    if (kx === ky) return x === y;
    if ((x === undefined && y === null) || (x === null && y === undefined)) return true;
    const convert = (v, side, toNumber) => {
        try { return toNumber ? Number(v) : defaultValue(v, 'number'); } catch (error) {
            if (error instanceof Raised) throw error;
            throw new Raised('TypeError', `Failed to convert ${side}-hand-side of == to a ${toNumber ? 'number' : 'primitive'}.`);
        }
    };
    if (kx === 'number' && ky === 'string') return looseEquals(x, convert(y, 'right', true));
    if (kx === 'string' && ky === 'number') return looseEquals(convert(x, 'left', true), y);
    if (kx === 'boolean') return looseEquals(convert(x, 'left', true), y);
    if (ky === 'boolean') return looseEquals(x, convert(y, 'right', true));
    if ((kx === 'number' || kx === 'string') && ky === 'object') return looseEquals(x, convert(y, 'right', false));
    if (kx === 'object' && (ky === 'number' || ky === 'string')) return looseEquals(convert(x, 'left', false), y);
    return false;
}

// ES5 abstract relational comparison: 1, 0, or undefined when unordered.
function lessThan(x, y, leftFirst) {
    const primitive = (v) => {
        try { return defaultValue(v, 'number'); } catch (error) {
            if (error instanceof Raised) throw error;
            throw new Raised('TypeError', 'Comparison failed to convert left argument to primitive value.');
        }
    };
    let px;
    let py;
    if (leftFirst) { px = primitive(x); py = primitive(y); } else { py = primitive(y); px = primitive(x); }
    if (typeof px === 'string' && typeof py === 'string') return px < py ? 1 : 0;
    const nx = Number(px);
    const ny = Number(py);
    if (Number.isNaN(nx) || Number.isNaN(ny)) return undefined;
    return nx < ny ? 1 : 0;
}

const operations = {
    ToNumber: (x) => Number(x),
    ToString: (x) => String(x),
    ToBoolean: (x) => Boolean(x),
    ToInt32: (x) => x | 0,
    ToUint32: (x) => x >>> 0,
    ToInteger: (x) => { const n = Number(x); return Number.isNaN(n) ? 0 : Math.trunc(n); },
};

class Bad extends Error {}

function evaluate(e, vars) {
    if (typeof e === 'number' || typeof e === 'string' || typeof e === 'boolean' || e === null) return e;
    if (Array.isArray(e)) return new RArr(e.map((x) => evaluate(x, vars)));
    const keys = Object.keys(e);
    if (keys.length !== 1) throw new Bad('not an expression');
    const form = keys[0];
    const a = e[form];
    const ev = (x) => evaluate(x, vars);
    const obj = (x) => { const o = ev(x); if (!isObject(o)) throw new Bad(`${form} needs an object`); return o; };
    switch (form) {
    case 'undef': return undefined;
    case 'num': return { NaN: NaN, Infinity: Infinity, '-Infinity': -Infinity, '-0': -0 }[a];
    case 'i32': return a;
    case 'i64': return Number(a);
    case 'let': { const v = ev(a[1]); vars.set(a[0], v); return v; }
    case 'v': if (!vars.has(a)) throw new Bad(`no variable ${a}`); return vars.get(a);
    case 'seq': { let v; for (const x of a) v = ev(x); return v; }
    case 'obj': {
        const o = Object.create(ObjectPrototype);
        for (const [k, x] of a) Object.defineProperty(o, k, { value: ev(x), writable: true, enumerable: true, configurable: true });
        return o;
    }
    case 'get': {
        // A string is read through its String object, as script reads are.
        const v = ev(a[0]);
        const o = typeof v === 'string' ? Object(v) : v;
        if (!isObject(o)) throw new Bad('get needs an object');
        return a[1] in o ? o[a[1]] : UNSET;
    }
    case 'put': { const o = obj(a[0]); sloppyPut(o, a[1], ev(a[2])); return undefined; }
    case 'sput': { const o = obj(a[0]); strictPut(o, a[1], ev(a[2])); return undefined; }
    case 'define': { const o = obj(a[0]); const d = ev(a[2]); if (!isObject(d)) throw new TypeError('x'); Object.defineProperty(o, a[1], d); return true; }
    case 'desc': { const o = obj(a[0]); return Object.getOwnPropertyDescriptor(o, a[1]); }
    case 'del': { const o = obj(a[0]); return sloppyDelete(o, a[1]); }
    case 'canput': { const o = obj(a[0]); return canPut(o, a[1]); }
    case 'noext': { const o = obj(a); Object.preventExtensions(o); return o; }
    case 'proto': { const o = obj(a[0]); const p = a[1] === null ? null : obj(a[1]); Object.setPrototypeOf(o, p); return o; }
    case 'forin': { const o = obj(a); const names = []; for (const k in o) names.push(k); return new RArr(names); }
    case 'unordered': {
        const v = ev(a);
        const byAnswer = (x, y) => { const rx = render(x, 0); const ry = render(y, 0); return rx < ry ? -1 : rx > ry ? 1 : 0; };
        if (v instanceof RArr) v.items.sort(byAnswer);
        else if (Array.isArray(v)) v.sort(byAnswer);
        return v;
    }
    case 'call': {
        const [f, self, ...args] = a.map(ev);
        if (typeof f !== 'function') throw new TypeError('x');
        return Reflect.apply(f, isObject(self) ? self : undefined, args);
    }
    case 'new': {
        const [f, ...args] = a.map(ev);
        if (typeof f !== 'function') throw new Raised('TypeError', "Trying to construct something that isn't a function");
        try { return Reflect.construct(f, args); } catch (error) {
            if (error instanceof TypeError && /not a constructor/.test(error.message)) throw new Raised('TypeError', 'Trying to construct something that does not have a constructor');
            throw error;
        }
    }
    case 'op': {
        const [name, ...rest] = a;
        const args = rest.map(ev);
        if (name === 'ToPrimitive') return defaultValue(args[0], typeof rest[1] === 'string' ? rest[1] : 'default');
        if (name === 'typeof') {
            if (args[0] === UNSET) return 'undefined';
            return typeof args[0];
        }
        if (name === 'instanceof') {
            const [v, f] = args;
            if (v === UNSET) throw new Raised('ReferenceError', 'lhs of instanceof does not exist');
            if (f === UNSET) throw new Raised('ReferenceError', 'rhs of instanceof does not exist');
            if (!isObject(f)) throw new Raised('TypeError', "Trying to look for instances of something which isn't an object");
            if (typeof f !== 'function') throw new Raised('TypeError', "Trying to find instances of something which isn't a function (2)");
            if (!isObject(v)) return false;
            if (!isObject(f.prototype)) throw new Raised('TypeError', 'Left-hand side of instanceof is not an object');
            return v instanceof f;
        }
        if (name === '==') return looseEquals(args[0], args[1]);
        if (name === '===') return args[0] === args[1];
        if (name === '<') return lessThan(args[0], args[1], typeof rest[2] === 'boolean' ? rest[2] : true);
        if (name === 'ToObject') {
            if (args[0] === undefined || args[0] === null) throw new TypeError('x');
            return Object(args[0]);
        }
        if (!(name in operations)) throw new Bad(`unknown operation ${name}`);
        return operations[name](args[0]);
    }
    case 'arr': {
        const array = new Array(a.length);
        a.forEach((x, i) => {
            if (!(x && typeof x === 'object' && !Array.isArray(x) && 'hole' in x)) array[i] = ev(x);
        });
        return array;
    }
    case 'units': {
        const text = ev(a);
        if (typeof text !== 'string') throw new Bad('units needs a string');
        return new RArr(Array.from({ length: text.length }, (_, i) => text.charCodeAt(i)));
    }
    case 'g': {
        // A path read from the global object, getters called.
        let v = globalThis;
        for (const name of String(a).split('.')) {
            if (!isObject(v)) throw new Bad(`g: ${a} reads through a value that is no object`);
            v = name in v ? v[name] : UNSET;
        }
        return v;
    }
    case 'fn': {
        if (!(a in natives)) throw new Bad(`no test function ${a}`);
        const f = natives[a]();
        Object.setPrototypeOf(f, FunctionPrototype);
        return f;
    }
    default: throw new Bad(`unknown form ${form}`);
    }
}

function quote(text) {
    let out = '"';
    for (let i = 0; i < text.length; ++i) {
        const unit = text.charCodeAt(i);
        if (unit === 0x22 || unit === 0x5c) out += '\\' + text[i];
        else if (unit >= 0x20 && unit <= 0x7e) out += text[i];
        else out += '\\u' + unit.toString(16).padStart(4, '0');
    }
    return out + '"';
}

function render(v, depth) {
    if (v === UNSET) return '{"unset":0}';
    if (v === undefined) return '{"undef":0}';
    if (v === null) return '{"null":0}';
    if (typeof v === 'number') return `{"num":${quote(Object.is(v, -0) ? '-0' : String(v))}}`;
    if (typeof v === 'string') return `{"str":${quote(v)}}`;
    if (typeof v === 'boolean') return `{"bool":${v}}`;
    if (v instanceof RArr) return `{"rarr":[${v.items.map((x) => render(x, depth)).join(',')}]}`;
    if (typeof v === 'function') return '{"func":0}';
    if (depth >= 3) return '{"obj":"..."}';
    if (Array.isArray(v)) {
        return `{"arr":[${Array.from({ length: v.length }, (_, i) => (i in v ? render(v[i], depth + 1) : '{"hole":0}')).join(',')}]}`;
    }
    const keys = Object.keys(v).sort((x, y) => (Buffer.from(x) < Buffer.from(y) ? -1 : 1));
    return `{"obj":{${keys.map((k) => `${quote(k)}:${render(v[k], depth + 1)}`).join(',')}}}`;
}

function answer(e, vars) {
    try {
        return render(evaluate(e, vars), 0);
    } catch (error) {
        if (error instanceof Bad) return `{"bad":${quote(error.message)}}`;
        if (error instanceof Raised) return `{"throw":${quote(error.raisedName)},"msg":${quote(error.message)}}`;
        if (error instanceof TypeError) return '{"throw":"TypeError","msg":"NoMessage"}';
        if (error instanceof SyntaxError || error instanceof RangeError || error instanceof ReferenceError) {
            return `{"throw":${quote(error.name)},"msg":${quote(error.message)}}`;
        }
        throw error;
    }
}

const args = process.argv.slice(2);
const part = args[0] === '--part';
const file = part ? args[1] : args[0];
const vars = new Map();
for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const row = JSON.parse(line);
    console.log(answer(part ? row.e : row, vars));
}

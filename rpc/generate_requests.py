#!/usr/bin/env python3
"""Generates the RPC request surface from requests.table.

Usage: generate_requests.py TABLE OUTDIR module|promises|surface

module    XMPPYXPModuleRequestMembers.inc (the member declarations, included inside class XMPPYXPModule) and
          XMPPYXPModuleRequestDefinitions.inc (their definitions, included by XMPPYXPModuleRequests.cpp)
promises  XMPPYXPModulePromiseMembers.inc and XMPPYXPModulePromiseDefinitions.inc, likewise for
          XMPPYXPModulePromises (app/connection)
surface   XMPPYXPModuleRequestSurface.inc: one row per request sent as it is, for the request test
Files are rewritten only when their text changes.
"""
import os
import re
import sys

from rpctable import fail, lines, write

CPP = {'string': 'const QString &', 'strings': 'const QStringList &', 'int': 'int', 'bool': 'bool',
       'date': 'const QDateTime &', 'map': 'const QVariantMap &', 'list': 'const QVariantList &',
       'value': 'const QVariant &', 'url': 'const QUrl &'}
# How the surface test turns one of its sample values into the argument.
FROM_VARIANT = {'string': '.toString()', 'strings': '.toStringList()', 'int': '.toInt()', 'bool': '.toBool()',
                'date': '.toDateTime()', 'map': '.toMap()', 'list': '.toList()', 'value': '', 'url': '.toUrl()'}
# An empty value of the kind, for a parameter a promise form leaves out.
EMPTY = {'string': 'QString()', 'strings': 'QStringList()', 'date': 'QDateTime()', 'map': 'QVariantMap()',
         'list': 'QVariantList()', 'value': 'QVariant()', 'url': 'QUrl()'}
COMPLETION = {'result': 'YXPResultCompletion', 'error': 'YXPErrorCompletion', 'flag': 'YXPFlagCompletion',
              'url': 'YXPURLCompletion'}
PROMISE = {'result': ('Promise<QVariant>', 'valuePromise', 'YXPResultCompletion'),
           'error': ('Promise<void>', 'donePromise', 'YXPErrorCompletion'),
           'flag': ('Promise<bool>', 'flagPromise', 'YXPFlagCompletion')}
PREFIX = 'yxp.v30.requests.'


def parse(path):
    requests, group = [], None
    for lineno, stripped, words, comment in lines(path):
        if words[0] == 'group':
            group = stripped.split(None, 1)[1]
        elif words[0] == 'request':
            if len(words) not in (4, 5) or (len(words) == 5 and words[4] != 'by-hand'):
                fail(path, lineno, 'request NAME METHOD FORM [by-hand]')
            name, method, form = words[1], words[2], words[3]
            required = form.endswith('!')
            form = form.rstrip('!')
            if form not in COMPLETION:
                fail(path, lineno, f'unknown completion form {form}')
            requests.append({'name': name, 'method': None if method == '-' else method, 'form': form,
                             'required': required, 'by_hand': method == '-' or len(words) == 5, 'params': [],
                             'promises': [], 'group': group, 'comment': comment, 'line': lineno})
        elif words[0] == 'promise':
            if not requests:
                fail(path, lineno, 'a promise line belongs under a request')
            m = re.fullmatch(r'promise (\w+)(?:\(([^)]*)\))?((?: error \w+)?)((?: callid)?)', stripped)
            if not m:
                fail(path, lineno, 'promise NAME[(ARG, ...)] [error CODE] [callid]')
            request = requests[-1]
            if request['form'] not in PROMISE:
                fail(path, lineno, f'no promise form for the completion form {request["form"]}')
            known = {p['name']: p['kind'] for p in request['params']}
            if m.group(2) is None:
                args = [(p['name'], p['kind']) for p in request['params']]
            else:
                args = []
                for a in filter(None, (x.strip() for x in m.group(2).split(','))):
                    arg_name, _, kind = a.partition(':')
                    if arg_name not in known:
                        fail(path, lineno, f'{arg_name} is no parameter of the request')
                    args.append((arg_name, kind or known[arg_name]))
            if any(p['name'] == m.group(1) for p in request['promises']):
                fail(path, lineno, f'a second promise form {m.group(1)} of the same request')
            request['promises'].append({'name': m.group(1), 'args': args,
                                        'error': m.group(3).split()[1] if m.group(3) else None,
                                        'callid': bool(m.group(4))})
        elif words[0] in CPP:
            if not requests or len(words) != 2:
                fail(path, lineno, 'a parameter line is KIND NAME[?], under a request')
            if words[0] == 'url' and not requests[-1]['by_hand']:
                fail(path, lineno, 'url parameters are for requests written by hand')
            requests[-1]['params'].append({'kind': words[0], 'name': words[1].rstrip('?'),
                                           'optional': words[1].endswith('?')})
        else:
            fail(path, lineno, f'unknown line: {stripped}')
    return requests


def member_params(request, defaults):
    """The parameter declarations of a request's member, completion last."""
    ps = request['params']
    first_default = len(ps)
    if defaults and not request['required']:
        while first_default > 0 and ps[first_default - 1]['optional']:
            first_default -= 1
    decls = []
    for i, p in enumerate(ps):
        t = CPP[p['kind']]
        decls.append(f'{t}{"" if t.endswith("&") else " "}{p["name"]}' + (' = {}' if i >= first_default else ''))
    completion = f'{COMPLETION[request["form"]]} completion'
    if defaults and not request['required']:
        completion += ' = {}'
    return decls + [completion]


def wrap(head, items, tail, indent):
    """head(items...)tail on one line when it fits in 120 columns, else one continuation line per fitting run."""
    one = f'{head}{", ".join(items)}{tail}'
    if len(indent + one) <= 120:
        return [indent + one]
    lines, current = [], indent + head
    pad = ' ' * len(current)
    for i, item in enumerate(items):
        piece = item + (tail if i == len(items) - 1 else ',')
        if current.strip() and not current.endswith('(') and len(current) + 1 + len(piece) > 120:
            lines.append(current)
            current = pad + piece
        else:
            current += ('' if current.endswith('(') else ' ') + piece
    lines.append(current)
    return lines


def group_heading(groups_seen, request, indent):
    if request['group'] in groups_seen:
        return []
    groups_seen.add(request['group'])
    return ['', f'{indent}// {request["group"]}']


def module(requests):
    members = ['// Generated by rpc/generate_requests.py from rpc/requests.table. Do not edit.',
               '// The request members of XMPPYXPModule, included inside its class declaration. Each sends one method',
               '// call through RPCWithMethodName() with the parameters in order; every completion runs on the module',
               '// queue.']
    defs = ['// Generated by rpc/generate_requests.py from rpc/requests.table. Do not edit.',
            '// The definitions of the plain requests, included by XMPPYXPModuleRequests.cpp.']
    seen = set()
    for r in requests:
        members += group_heading(seen, r, '    ')
        members += [f'    // {c}' for c in r['comment']]
        members += wrap(f'void {r["name"]}(', member_params(r, True), ');', '    ')
        if r['by_hand']:
            continue
        args = ', '.join(f'param({p["name"]})' for p in r['params'])
        completion = 'std::move(completion)' if r['form'] == 'result' else f'{r["form"]}Form(std::move(completion))'
        defs += [''] + wrap(f'void XMPPYXPModule::{r["name"]}(', member_params(r, False), ')', '')
        defs += ['{'] + wrap('RPCWithMethodName(', [f'QStringLiteral("{PREFIX}{r["method"]}")', f'{{{args}}}', completion],
                             ');', '    ') + ['}']
    return {'XMPPYXPModuleRequestMembers.inc': members, 'XMPPYXPModuleRequestDefinitions.inc': defs}


def promises(requests):
    members = ['// Generated by rpc/generate_requests.py from rpc/requests.table. Do not edit.',
               '// The promise forms of the requests, included inside class XMPPYXPModulePromises.']
    defs = ['// Generated by rpc/generate_requests.py from rpc/requests.table. Do not edit.',
            '// The definitions of the promise forms, included by XMPPYXPModulePromises.cpp.']
    seen = set()
    for r, p in ((r, p) for r in requests for p in r['promises']):
        members += group_heading(seen, r, '    ')
        promise_type, start, completion_type = PROMISE[r['form']]
        decls = [f'{CPP[kind]}{"" if CPP[kind].endswith("&") else " "}{name}' for name, kind in p['args']]
        members += wrap(f'{promise_type} {p["name"]}(', decls, ') const;', '    ')
        taken = {name for name, _ in p['args']}
        call_args = [prm['name'] if prm['name'] in taken else EMPTY[prm['kind']] for prm in r['params']] + ['c']
        expr = f'{start}(send)'
        if p['callid']:
            expr = f'requireCallID({expr})'
        if p['error']:
            expr = f'withClientError({expr}, {p["error"]})'
        defs += [''] + wrap(f'{promise_type} XMPPYXPModulePromises::{p["name"]}(', decls, ') const', '')
        defs += ['{', f'    const auto send = [&, m = m_module]({completion_type} c) {{']
        defs += wrap(f'm->{r["name"]}(', call_args, ');', '        ')
        defs += ['    };', f'    return {expr};', '}']
    return {'XMPPYXPModulePromiseMembers.inc': members, 'XMPPYXPModulePromiseDefinitions.inc': defs}


def surface(requests):
    rows = ['// Generated by rpc/generate_requests.py from rpc/requests.table. Do not edit.',
            '// Every request that sends one method call, as the request test reads it: member, method name, parameter',
            '// kinds, and a call of the member with the test\'s values and completion.',
            'const YXPSurfaceRow YXPRequestSurface[] = {']
    for r in requests:
        if not r['method']:
            continue
        kinds = ' '.join(p['kind'] + ('?' if p['optional'] else '') for p in r['params'])
        args = [f'a.at({i}){FROM_VARIANT[p["kind"]]}' for i, p in enumerate(r['params'])] + [f'c.{r["form"]}()']
        rows += [f'    {{"{r["name"]}", "{PREFIX}{r["method"]}", "{kinds}",',
                 f'     [](XMPPYXPModule *m, const QVariantList &a, const YXPSurfaceCompletion &c) {{',
                 f'         m->{r["name"]}({", ".join(args)});',
                 '     }},']
    rows.append('};')
    return {'XMPPYXPModuleRequestSurface.inc': rows}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ('module', 'promises', 'surface'):
        sys.exit(__doc__)
    table, out, mode = sys.argv[1:]
    requests = parse(table)
    seen = {}
    for r in requests:
        signature = (r['name'], tuple(p['kind'] for p in r['params']))
        if signature in seen:
            sys.exit(f'{table}:{r["line"]}: {r["name"]} is declared twice with the same parameters')
        seen[signature] = r
    os.makedirs(out, exist_ok=True)
    for name, lines in {'module': module, 'promises': promises, 'surface': surface}[mode](requests).items():
        write(os.path.join(out, name), lines)


if __name__ == '__main__':
    main()

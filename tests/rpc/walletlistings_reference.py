#!/usr/bin/env python3
# An independent client of the wallet's listing and account commands: it asks
# the node over JSON-RPC (urllib, Basic credentials) and checks the replies by
# its own reading of the rules, or prints what it read for the test to compare.
#
# The node's address and credentials come from the environment:
# ZELVO_RPC_URL ("http://127.0.0.1:<port>/") and ZELVO_RPC_USERPASS
# ("user:password").
#
#   sinceblock HASH...   for each hash: which transactions listsinceblock must
#                        list, from their "blockhash" and getblock's heights;
#                        prints "<hash>: ok" or what differs
#   pairs TXID           gettransaction's members in order, repeated names
#                        kept: "name=value" per line (containers as "[...]")
#   accounts             listaccounts' members in order: the name as Python's
#                        ascii() writes it, and the amount, per line
#   order METHOD [JSON]  "ok" when the addresses METHOD returns (strings, or
#                        objects' "address") ascend as 160-bit numbers whose
#                        most significant byte is the last of the payload
#   groupings            "ok" when listaddressgroupings' addresses ascend
#                        (by the same numbers) in each group and the groups
#                        ascend as sequences of them
import base64
import json
import os
import sys
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from base58check import decode_check  # noqa: E402

URL = os.environ["ZELVO_RPC_URL"]
AUTH = base64.b64encode(os.environ["ZELVO_RPC_USERPASS"].encode()).decode()


def call_raw(method, params):
    body = json.dumps({"method": method, "params": params, "id": 1}).encode()
    request = urllib.request.Request(URL, data=body, headers={"Authorization": "Basic " + AUTH,
                                                               "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.read().decode()
    except urllib.error.HTTPError as error:
        # An error reply carries its error object all the same.
        return error.read().decode()


def call(method, *params):
    reply = json.loads(call_raw(method, list(params)))
    if reply["error"] is not None:
        raise SystemExit("%s: %s" % (method, reply["error"]))
    return reply["result"]


def sinceblock(hashes):
    # Every entry of every wallet transaction, with its block's height (None
    # while in no block).
    everything = call("listsinceblock")["transactions"]
    heights = {}
    for entry in everything:
        blockhash = entry.get("blockhash")
        if blockhash is not None and blockhash not in heights:
            heights[blockhash] = call("getblock", blockhash)["height"]
    for start in hashes:
        # The listing starts at the newest block of the hash's chain that the
        # main chain holds; a hash nobody knows starts at the genesis block.
        start_height = 0
        current = start
        while True:
            reply = json.loads(call_raw("getblock", [current]))
            if reply["error"] is not None:
                start_height = 0
                break
            block = reply["result"]
            if block["confirmations"] != -1:
                start_height = block["height"]
                break
            current = block["previousblockhash"]
        expected = [e for e in everything if e.get("blockhash") is None or heights[e["blockhash"]] > start_height]
        got = call("listsinceblock", start)["transactions"]
        key = lambda e: json.dumps(e, sort_keys=True)
        if sorted(map(key, got)) == sorted(map(key, expected)):
            print("%s: ok" % start)
        else:
            print("%s: expected %d entries, got %d" % (start, len(expected), len(got)))


def show(value):
    if isinstance(value, list):
        return "[...]"
    return json.dumps(value)


def pairs(txid):
    reply = json.loads(call_raw("gettransaction", [txid]), object_pairs_hook=list)
    for name, value in reply:
        if name == "result":
            for member, item in value:
                print("%s=%s" % (member, show(item)))


def accounts():
    reply = json.loads(call_raw("listaccounts", []), object_pairs_hook=list)
    for name, value in reply:
        if name == "result":
            for account, amount in value:
                print("%a %.6f" % (account, amount))


def payload(address):
    return decode_check(address)[1:21]


def order(method, params):
    result = call(method, *params)
    addresses = [a if isinstance(a, str) else a["address"] for a in result]
    numbers = [int.from_bytes(payload(a), "little") for a in addresses]
    print("ok" if numbers == sorted(numbers) and len(numbers) > 1 else "not ascending: %s" % addresses)


def groupings():
    groups = [[int.from_bytes(payload(entry[0]), "little") for entry in group]
              for group in call("listaddressgroupings")]
    ordered = all(group == sorted(group) for group in groups) and groups == sorted(groups)
    print("ok" if ordered and len(groups) > 1 else "not in order: %s" % groups)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "sinceblock":
        sinceblock(sys.argv[2:])
    elif mode == "pairs":
        pairs(sys.argv[2])
    elif mode == "accounts":
        accounts()
    elif mode == "order":
        order(sys.argv[2], json.loads(sys.argv[3]) if len(sys.argv) > 3 else [])
    elif mode == "groupings":
        groupings()

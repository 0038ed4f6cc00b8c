#!/usr/bin/env python3
"""Makes the forgeries that the verifier's tests hand it: one change to an Authenticode
signature's PKCS#7 signed data (DER), each of a kind that no signature covers, leaving every
signed byte as it was.

usage: der-edit.py IN.der OUT.der EDIT [ARG]
  timestamp-first TOKEN.der    a second timestamp attribute holding TOKEN, before the first
  timestamp-last TOKEN.der     the same, after it
  timestamp-value FILE         FILE's bytes as an OCTET STRING, a second value of the timestamp attribute
  attribute OID FILE           an unsigned attribute OID whose value is FILE's bytes as an OCTET STRING
  certificate CERT.der         CERT in the certificate bag, after the signer's chain
  crl CRL.der                  CRL as the signed data's CRLs
  signer OTHER.der             the first SignerInfo of the signed data OTHER as a second signer
  token-attribute FILE         FILE's bytes as an unsigned attribute of the timestamp token's signer
  token-signer                 the timestamp token's SignerInfo twice
  nested-without-certificate   the nested signature with its certificate bag taken out
or: der-edit.py attach UNSIGNED.exe SIGNATURE.der OUT.exe
  SIGNATURE as UNSIGNED's Authenticode signature, as a signing tool lays it out: a certificate
  table of one WIN_CERTIFICATE at the image's end, 8-byte aligned, and the header's checksum
  made again; whatever osslsigncode's version, and without its verifying what it attaches
"""
import sys

TIMESTAMP = "1.3.6.1.4.1.311.3.3.1"
NESTED = "1.3.6.1.4.1.311.2.4.1"


class Node:
    def __init__(self, tag, content=None, children=None):
        self.tag, self.content, self.children = tag, content, children

    def encode(self):
        body = b"".join(c.encode() for c in self.children) if self.children is not None else self.content
        n = len(body)
        if n < 128:
            length = bytes([n])
        else:
            raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
            length = bytes([0x80 | len(raw)]) + raw
        return bytes([self.tag]) + length + body


def parse(data, at=0, end=None):
    """The DER elements from at to end; a constructed one's children parsed too."""
    end = len(data) if end is None else end
    nodes = []
    while at < end:
        tag = data[at]
        if tag & 0x1F == 0x1F:
            sys.exit("der-edit: multi-byte tags are not handled")
        n = data[at + 1]
        at += 2
        if n & 0x80:
            count = n & 0x7F
            if count == 0 or count > 4:
                sys.exit("der-edit: not DER (length of %d bytes)" % count)
            n = int.from_bytes(data[at:at + count], "big")
            at += count
        if at + n > end:
            sys.exit("der-edit: an element runs past its parent")
        if tag & 0x20:
            nodes.append(Node(tag, children=parse(data, at, at + n)))
        else:
            nodes.append(Node(tag, content=data[at:at + n]))
        at += n
    return nodes


def oid(text):
    parts = [int(p) for p in text.split(".")]
    out = bytes([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.append(0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(reversed(chunk))
    return Node(0x06, content=out)


def oid_text(node):
    b = node.content
    parts, n = [b[0] // 40, b[0] % 40], 0
    for x in b[1:]:
        n = n << 7 | (x & 0x7F)
        if not x & 0x80:
            parts.append(n)
            n = 0
    return ".".join(map(str, parts))


def signed_data(content_info):
    return content_info.children[1].children[0]


def first_signer(content_info):
    return signed_data(content_info).children[-1].children[0]


def unsigned_attributes(signer):
    for c in signer.children:
        if c.tag == 0xA1:
            return c
    attrs = Node(0xA1, children=[])
    signer.children.append(attrs)
    return attrs


def attribute(attrs, name):
    for a in attrs.children:
        if oid_text(a.children[0]) == name:
            return a
    sys.exit("der-edit: no unsigned attribute %s" % name)


def new_attribute(name, value):
    return Node(0x30, children=[oid(name), Node(0x31, children=[value])])


def octets(path):
    with open(path, "rb") as f:
        return Node(0x04, content=f.read())


def der_file(path):
    with open(path, "rb") as f:
        return parse(f.read())[0]


def attach(unsigned, signature, out):
    with open(unsigned, "rb") as f:
        image = bytearray(f.read())
    with open(signature, "rb") as f:
        der = f.read()
    image += b"\0" * (-len(image) % 8)
    entry = der + b"\0" * (-len(der) % 8)
    pe = int.from_bytes(image[60:64], "little")
    optional = pe + 24
    magic = int.from_bytes(image[optional:optional + 2], "little")
    directories = optional + (96 if magic == 0x10B else 112)
    security = directories + 4 * 8
    table_at = len(image)
    image += (8 + len(entry)).to_bytes(4, "little") + (0x200).to_bytes(2, "little") + (2).to_bytes(2, "little") + entry
    image[security:security + 8] = table_at.to_bytes(4, "little") + (8 + len(entry)).to_bytes(4, "little")
    checksum_at = optional + 64
    image[checksum_at:checksum_at + 4] = b"\0\0\0\0"
    total = 0
    padded = bytes(image) + b"\0" * (len(image) % 2)
    for i in range(0, len(padded), 2):
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    image[checksum_at:checksum_at + 4] = ((total + len(image)) & 0xFFFFFFFF).to_bytes(4, "little")
    with open(out, "wb") as f:
        f.write(image)
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "attach":
        return attach(argv[2], argv[3], argv[4])
    if len(argv) < 4 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) > 1 and argv[1] in ("-h", "--help") else 2
    with open(argv[1], "rb") as f:
        root = parse(f.read())[0]
    edit, args = argv[3], argv[4:]
    signer = first_signer(root)
    attrs = unsigned_attributes(signer)
    if edit in ("timestamp-first", "timestamp-last"):
        extra = new_attribute(TIMESTAMP, der_file(args[0]))
        where = attrs.children.index(attribute(attrs, TIMESTAMP))
        attrs.children.insert(where if edit == "timestamp-first" else where + 1, extra)
    elif edit == "timestamp-value":
        attribute(attrs, TIMESTAMP).children[1].children.append(octets(args[0]))
    elif edit == "attribute":
        attrs.children.append(new_attribute(args[0], octets(args[1])))
    elif edit == "certificate":
        bag = [c for c in signed_data(root).children if c.tag == 0xA0][0]
        bag.children.append(der_file(args[0]))
    elif edit == "crl":
        sd = signed_data(root)
        sd.children.insert(len(sd.children) - 1, Node(0xA1, children=[der_file(args[0])]))
    elif edit == "signer":
        signed_data(root).children[-1].children.append(first_signer(der_file(args[0])))
    elif edit in ("token-attribute", "token-signer"):
        token = attribute(attrs, TIMESTAMP).children[1].children[0]
        if edit == "token-attribute":
            unsigned_attributes(first_signer(token)).children.append(new_attribute("1.3.6.1.4.1.99999.7", octets(args[0])))
        else:
            signers = signed_data(token).children[-1]
            signers.children.append(signers.children[0])
    elif edit == "nested-without-certificate":
        nested = signed_data(attribute(attrs, NESTED).children[1].children[0])
        nested.children = [c for c in nested.children if c.tag != 0xA0]
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[2], "wb") as f:
        f.write(root.encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The site's page of the licences and sources (PAGE) and the source archive
it links to: the site's one quorvel-*.tar.xz (site_archive), the page's
links to it as written (source_links), and the page with them taken out,
their text kept (without_source_links: a planted fault)."""

import os
import re

from harness.process import Failure

PAGE = "licenze.html"
ARCHIVE_LINK = re.compile(r'<a href="([^"]*\.tar\.xz)"[^>]*>(.*?)</a>', re.S)


def site_archive(site):
    """The name of the site's source archive: its one quorvel-*.tar.xz."""
    found = sorted(n for n in os.listdir(site) if re.fullmatch(r"quorvel-.+\.tar\.xz", n))
    if len(found) != 1:
        raise Failure("the site %s holds %s, not one source archive quorvel-*.tar.xz" % (
            site, found or "none"))
    return found[0]


def source_links(page):
    """The names that a page's links to a source archive point at, with
    their texts."""
    return ARCHIVE_LINK.findall(page)


def without_source_links(page):
    """The page with every link to a source archive taken out, its text
    kept."""
    return ARCHIVE_LINK.sub(r"\2", page)

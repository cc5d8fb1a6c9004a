"""Plays the user's web browser over HTTP: the program asks the stand-in browser to open an
address, and the test loads it here one page at a time, redirects reported rather than followed,
so each hop can be checked."""

import http.client
import urllib.parse

from waiting import wait_until, TIME_SCALE

LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "::1")


class BrowserError(AssertionError):
    pass


class Page:
    def __init__(self, status, location, body):
        self.status = status
        self.location = location
        self.body = body

    def __repr__(self):
        return f"Page({self.status}, location={self.location!r}, {len(self.body)} bytes)"


class Browser:
    def __init__(self, stage):
        self.stage = stage

    def wait_for_opened(self, timeout=30):
        """The next address the program asked the browser to open."""
        opened = []

        def asked():
            opened.extend(self.stage.take_browser_requests())
            return bool(opened)

        if not wait_until(asked, timeout):
            raise BrowserError(f"the program opened no page in the browser within {timeout * TIME_SCALE:.0f} s")
        return opened[0]

    def load(self, address):
        """One GET of a loopback http address; the answer as it came."""
        url = urllib.parse.urlsplit(address)
        if url.scheme != "http" or url.hostname not in LOOPBACK_HOSTS or not url.port:
            raise BrowserError(f"the browser was sent off this machine: {address}")
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30 * TIME_SCALE)
        try:
            target = url.path or "/"
            if url.query:
                target += "?" + url.query
            connection.request("GET", target)
            answer = connection.getresponse()
            return Page(answer.status, answer.getheader("Location"), answer.read())
        finally:
            connection.close()

    def complete_authorization(self, address):
        """The address the program opened (its listener's start address), which sends the browser
        on to the identity provider's page, which sends it straight back to the program's
        listener, then that listener's page. Answers (query of the authorization, listener's page)."""
        start = self.load(address)
        if start.status != 302 or not start.location:
            raise BrowserError(f"the start address did not lead to the sign-in page: {start} {start.body[:300]!r}")
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(start.location).query))
        authorization = self.load(start.location)
        if authorization.status != 302 or not authorization.location:
            raise BrowserError(f"the identity provider did not redirect: {authorization} {authorization.body[:300]!r}")
        return query, self.load(authorization.location)

"""End to end: tw_net's lobby service (--control), several users through the stand-in Steam hub, each
with this test playing its launcher's end of the control connection."""
import argparse
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing", "steam"))
import tw_net_steam_test  # noqa: E402
import tw_net_test
from tw_net_steam_test import Hub, SteamTwNet
from e2e_support import wait_for

from hub_client import HubClient

ARGS = None
ANN, BOB, CAT, DAN, EVE = (76561198000000001, 76561198000000002, 76561198000000003, 76561198000000004,
                           76561198000000005)


class Launcher:
    """The launcher's side of one control connection: listens, starts tw_net --control, keeps every
    event line."""

    def __init__(self, hub, steam_id, name):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        port = self.server.getsockname()[1]
        self.service = SteamTwNet(hub.port, steam_id, "--control", port, name=name)
        self.service_id = steam_id
        self.server.settimeout(20)
        self.conn, _ = self.server.accept()
        self.lines, self.buffer = [], b""
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while True:
                chunk = self.conn.recv(65536)
                if not chunk:
                    break
                self.buffer += chunk
                while b"\n" in self.buffer:
                    line, self.buffer = self.buffer.split(b"\n", 1)
                    self.lines.append(line.decode(errors="replace"))
        except OSError:
            pass

    def send(self, line):
        self.conn.sendall(line.encode() + b"\n")

    def wait_line(self, predicate, timeout=20, start=0):
        """The first line from index `start` on for which `predicate` holds, or None."""
        def find():
            for line in self.lines[start:]:
                if predicate(line):
                    return line
            return None
        return wait_for(find, timeout)

    def wait_word(self, word, timeout=20, start=0):
        return self.wait_line(lambda line: line == word or line.startswith(word + " "), timeout, start)

    def settle(self):
        """Waits until tw_net has answered everything asked before: it answers commands in order, so
        the end of a FRIENDS answer marks the point."""
        mark = len(self.lines)
        self.send("FRIENDS")
        if not self.wait_word("FRIENDS_END", start=mark):
            raise AssertionError("tw_net stopped answering")

    def close(self):
        for s in (self.conn, self.server):
            try:
                if s is self.conn:
                    s.shutdown(socket.SHUT_RDWR)
                s.close()
            except OSError:
                pass
        self.service.end()


class LobbyService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hub = Hub()

    @classmethod
    def tearDownClass(cls):
        cls.hub.close()

    def setUp(self):
        self.launchers = []

    def tearDown(self):
        for launcher in self.launchers:
            launcher.close()

    def sign_in(self, steam_id, name):
        launcher = Launcher(self.hub, steam_id, name)
        self.launchers.append(launcher)
        self.assertTrue(launcher.wait_word("ME"), launcher.service.text())
        return launcher

    def host(self, launcher, key="k1", visibility="pub"):
        mark = len(launcher.lines)
        launcher.send("HOST %s %s" % (key, visibility))
        hosted = launcher.wait_word("HOSTED", start=mark)
        self.assertIsNotNone(hosted, launcher.lines)
        self.assertTrue(launcher.wait_word("ROOM_END", start=mark))
        return hosted.split(" ")

    def test_sign_in_names_are_one_line(self):
        ann = self.sign_in(ANN, "Ann\nGO host 1 2")
        self.assertEqual(ann.lines[0], "ME %d Ann GO host 1 2" % ANN)

    def test_host_list_join_and_start(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        _, lobby = self.host(ann)
        report = ann.lines.index("ROOM pub -")  # the first room report, right after HOSTED
        self.assertEqual(ann.lines[report - 1:report + 3],
                         ["HOSTED " + lobby, "ROOM pub -", "MEMBER %d 1 Ann" % ANN, "ROOM_END"])
        bob.send("TAG k1")
        bob.send("LIST k1")
        self.assertEqual(bob.wait_word("LOBBY"), "LOBBY %s 1 0 Ann" % lobby)
        self.assertTrue(bob.wait_word("LIST_END"))
        bob.send("LIST other")  # another key lists nothing
        mark = len(bob.lines)
        self.assertTrue(bob.wait_word("LIST_END", start=mark))  # a list's rooms come before its end
        self.assertFalse([line for line in bob.lines[mark:] if line.startswith("LOBBY ")])
        bob.send("JOIN " + lobby)
        self.assertEqual(bob.wait_word("JOINED"), "JOINED %s %d" % (lobby, ANN))
        self.assertEqual(ann.wait_word("PEER"), "PEER %d Bob" % BOB)
        self.assertTrue(ann.wait_line(lambda line: line == "MEMBER %d 2 Bob" % BOB))
        ann.send("START")
        self.assertEqual(ann.wait_word("GO"), "GO host %d 2" % BOB)
        self.assertEqual(bob.wait_word("GO"), "GO join %d 2" % ANN)

    def test_hosting_whichever_callback_comes_first(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        for order in ("on", "off"):
            with self.subTest(enter_first=order):
                self.hub.tell("enter-first " + order)
                mark = len(ann.lines)
                ann.send("HOST k8 pub")
                self.assertTrue(ann.wait_word("HOSTED", start=mark), ann.lines[mark:])
                self.assertTrue(ann.wait_word("ROOM_END", start=mark))
                # The hub answers in order: once a later list is answered, the room's enter
                # callback (which may come after the creation's result) has been handled too.
                listed = len(ann.lines)
                ann.send("LIST k8")
                self.assertTrue(ann.wait_word("LIST_END", start=listed))
                self.assertNotIn("ERROR", " ".join(ann.lines[mark:]))
                self.assertNotIn("JOINED", " ".join(ann.lines[mark:]))
                # Still in the room it made: it is listed.
                lobby = ann.wait_word("HOSTED", start=mark).split()[1]
                listed = len(bob.lines)
                bob.send("LIST k8")
                self.assertTrue(bob.wait_word("LIST_END", start=listed))
                self.assertIn("LOBBY %s 1 0 Ann" % lobby, bob.lines[listed:])
        self.hub.tell("enter-first off")

    def test_command_line_edges(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        # Only exactly "priv" makes a private room; a key is cut at its first space; a carriage
        # return before the line feed is dropped. Each room is found by its key, the earlier one left.
        cases = [(b"HOST k1\n", "k1", False), (b"HOST k2 private\n", "k2", False), (b"HOST k 1 pub\n", "k", False),
                 (b"HOST k3 pub\r\n", "k3", False), (b"HOST k4 priv\n", "k4", True)]
        for line, key, private in cases:
            with self.subTest(line=line):
                mark = len(ann.lines)
                ann.conn.sendall(line)
                hosted = ann.wait_word("HOSTED", start=mark)
                self.assertIsNotNone(hosted, ann.lines[mark:])
                self.assertEqual(len(hosted.split()), 3 if private else 2, hosted)
                if private:
                    continue
                listed = len(bob.lines)
                bob.send("LIST " + key)
                self.assertTrue(bob.wait_word("LIST_END", start=listed))
                rooms = [l for l in bob.lines[listed:] if l.startswith("LOBBY ")]
                self.assertEqual(rooms, ["LOBBY %s 1 0 Ann" % hosted.split()[1]])
        # Every earlier room was left: none of them is listed any more.
        listed = len(bob.lines)
        bob.send("LIST k1")
        self.assertTrue(bob.wait_word("LIST_END", start=listed))
        self.assertFalse([l for l in bob.lines[listed:] if l.startswith("LOBBY ")])
        # A key given with a blank (a build version "1.0 beta") is one word, as the launcher makes it.
        _, lobby = self.host(ann, "k5:v1.0_beta")
        bob.send("TAG k5:v1.0 beta")
        self.join(bob, lobby)

    def test_requests_steam_does_not_take_are_still_answered(self):
        ann = self.sign_in(ANN, "Ann")
        self.hub.tell("drop %d" % ANN)  # signed out: every asynchronous call returns no handle
        for command, answer in (("HOST k1 pub", "ERROR lobby not created"), ("LIST k1", "LIST_END"),
                                ("CODE k1 ABCDEF", "CODE_NOT_FOUND")):
            with self.subTest(command=command):
                # Until the runtime has noticed the drop, a request may go out and never be answered.
                def answered():
                    mark = len(ann.lines)
                    ann.send(command)
                    return ann.wait_line(lambda l: l == answer, timeout=0.5, start=mark)

                self.assertEqual(wait_for(answered, 10), answer, ann.lines)

    def test_private_room_by_code_only(self):
        ann, bob, cat = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob"), self.sign_in(CAT, "Cat")
        hosted = self.host(ann, "k2", "priv")
        self.assertEqual(len(hosted), 3, hosted)
        code = hosted[2]
        self.assertEqual(len(code), 6)
        self.assertTrue(all(c in "ABCDEFGHJKMNPQRSTUVWXYZ23456789" for c in code), code)
        self.assertTrue(ann.wait_line(lambda line: line == "ROOM priv " + code))
        mark = len(bob.lines)
        bob.send("LIST k2")
        self.assertTrue(bob.wait_word("LIST_END", start=mark))  # a list's rooms come before its end
        self.assertFalse([line for line in bob.lines[mark:] if line.startswith("LOBBY ")])
        cat.send("CODE other " + code)  # the same code with another key finds nothing
        self.assertTrue(cat.wait_word("CODE_NOT_FOUND"))
        bob.send("CODE k2 %s-%s" % (code[:3].lower(), code[3:]))
        self.assertEqual(bob.wait_word("JOINED"), "JOINED %s %d" % (hosted[1], ANN))

    def test_wrong_key_is_left_and_commands_without_a_room_say_nothing(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        _, lobby = self.host(ann, "k3")
        mark = len(bob.lines)
        for line in ("START", "KICK %d" % ANN, "INVITE_TO %d" % ANN, "NONSENSE"):
            bob.send(line)
        bob.send("TAG another")
        bob.send("JOIN " + lobby)
        self.assertEqual(bob.wait_word("ERROR", start=mark),
                         "ERROR That room is for a different game or Quillmarch version.")
        self.assertEqual(bob.lines[mark:], ["ERROR That room is for a different game or Quillmarch version."])

        def listed():  # the room as a list shows it: its members counted
            start = len(bob.lines)
            bob.send("LIST k3")
            bob.wait_word("LIST_END", start=start)
            return [line for line in bob.lines[start:] if line.startswith("LOBBY ")]

        # Bob left the room he entered: it has Ann alone again.
        self.assertTrue(wait_for(lambda: listed() == ["LOBBY %s 1 0 Ann" % lobby], 10), listed())

    def join(self, launcher, lobby, word="JOIN"):
        mark = len(launcher.lines)
        launcher.send("%s %s" % (word, lobby))
        self.assertTrue(launcher.wait_word("JOINED", start=mark), launcher.lines[mark:])

    def test_slots_departures_and_kicks(self):
        ann = self.sign_in(ANN, "Ann")
        guests = [self.sign_in(i, n) for i, n in ((BOB, "Bob"), (CAT, "Cat"), (DAN, "Dan"), (EVE, "Eve"))]
        bob, cat, dan, eve = guests
        _, lobby = self.host(ann, "k5")
        for guest in (bob, cat):
            self.join(guest, lobby)
            self.assertTrue(ann.wait_line(lambda line, g=guest: line.startswith("PEER %d " % g.service_id)),
                            (ann.lines, ann.service.text(), guest.lines, guest.service.text()))
        self.join(dan, lobby, "WATCH")
        self.assertEqual(ann.wait_word("WATCHER"), "WATCHER %d Dan" % DAN)
        # Bob and Cat hold slots 2 and 3 in member order.
        self.assertTrue(ann.wait_line(lambda line: line == "MEMBER %d 3 Cat" % CAT))
        # Bob leaves: PEER_LEFT, and Cat moves up to slot 2.
        mark = len(ann.lines)
        bob.send("LEAVE")
        self.assertEqual(ann.wait_word("PEER_LEFT", start=mark), "PEER_LEFT %d" % BOB)
        # The departure goes out with the room that follows it: no report before it still shows
        # Bob, and the one right after it has Cat in slot 2.
        left = ann.lines.index("PEER_LEFT %d" % BOB, mark)
        self.assertNotIn("ROOM pub -", ann.lines[mark:left])
        self.assertTrue(ann.wait_line(lambda line: line == "ROOM_END", start=left))
        report = ann.lines[left + 1:ann.lines.index("ROOM_END", left)]
        self.assertEqual(report, ["ROOM pub -", "MEMBER %d 1 Ann" % ANN, "MEMBER %d 2 Cat" % CAT,
                                  "MEMBER %d 0 Dan" % DAN])
        # Dan, a watcher, leaves: WATCHER_LEFT. No room reported meanwhile, whatever Steam echoed of
        # the slots in between, shows Cat anywhere but in slot 2.
        dan.send("LEAVE")
        self.assertEqual(ann.wait_word("WATCHER_LEFT", start=mark), "WATCHER_LEFT %d" % DAN)
        between = ann.lines[left:ann.lines.index("WATCHER_LEFT %d" % DAN, left)]
        self.assertEqual([line for line in between if line.startswith("MEMBER %d " % CAT)],
                         ["MEMBER %d 2 Cat" % CAT] * between.count("ROOM pub -"))
        # A kicked member's own service leaves and says KICKED.
        self.join(eve, lobby)
        self.assertTrue(ann.wait_line(lambda line: line.startswith("PEER %d " % EVE)))
        ann.send("KICK %d" % EVE)
        self.assertTrue(eve.wait_word("KICKED"))
        self.assertEqual(ann.wait_word("PEER_LEFT", start=left + 1), "PEER_LEFT %d" % EVE)  # she was a player

    def test_start_with_two_guests_and_a_late_watcher(self):
        ann, bob, cat, dan = (self.sign_in(i, n) for i, n in ((ANN, "Ann"), (BOB, "Bob"), (CAT, "Cat"), (DAN, "Dan")))
        _, lobby = self.host(ann, "k6")
        for guest in (bob, cat):
            self.join(guest, lobby)
            self.assertTrue(ann.wait_line(lambda line, g=guest: line.startswith("PEER %d " % g.service_id)))
        # The guests' game port is taken, as both guests share this machine: each announces GO all
        # the same and only then ends, for want of the port.
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            taken.bind(("127.0.0.1", 28100))
            taken.listen(4)
        except OSError:
            pass  # already held (by a service of an earlier test that is still ending): taken all the same
        ann.send("START")
        self.assertEqual(ann.wait_word("GO"), "GO host %d 3" % BOB)
        for guest in (bob, cat):
            self.assertEqual(guest.wait_word("GO"), "GO join %d 3" % ANN, guest.service.text())
            self.assertEqual(guest.service.wait(10), 3, guest.service.text())
            # ...and says why, after the GO, for the launcher to show.
            go = guest.lines.index("GO join %d 3" % ANN)
            self.assertIn("ERROR The match could not start. The game's port 28100 could not be opened: another "
                          "program may be using it.", guest.lines[go:])
        ann.send("START")  # a second START starts nothing
        ann.settle()
        self.assertEqual(sum(line.startswith("GO ") for line in ann.lines), 1)
        # Whoever enters after the start watches at once.
        self.join(dan, lobby)
        self.assertEqual(dan.wait_word("GO"), "GO spectate %d 3" % ANN)

    def test_friends_and_invites(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        self.hub.tell("friends %d %d" % (ANN, BOB))
        self.hub.tell("friends %d %d" % (ANN, CAT))  # Cat is offline: never listed
        def friends():  # the hub's new friends list reaches Ann's runtime a moment after it is made
            mark = len(ann.lines)
            ann.send("FRIENDS")
            if not ann.wait_word("FRIENDS_END", start=mark):
                return None
            return [line for line in ann.lines[mark:] if line.startswith("FRIEND ")] or None

        self.assertEqual(wait_for(friends, 10), ["FRIEND %d 1 Bob" % BOB])
        ann.send("INVITE_TO %d" % BOB)  # not in a room: nothing
        _, lobby = self.host(ann, "k7")
        self.host(bob, "k7")  # Bob is in a room of his own
        ann.send("INVITE_TO %d" % BOB)

        def accepted():  # Bob accepts once the invitation has reached him
            self.hub.tell("accept-invite %d" % BOB)
            return bob.wait_word("INVITE", timeout=0.2)

        self.assertEqual(wait_for(accepted, 10), "INVITE " + lobby)
        self.assertNotIn("ERROR", " ".join(ann.lines))
        # Once in that room, an invitation to it changes nothing.
        self.join(bob, lobby)
        mark = len(bob.lines)
        ann.send("INVITE_TO %d" % BOB)
        ann.settle()
        self.hub.tell("accept-invite %d" % BOB)
        self.assertIsNone(bob.wait_word("INVITE", timeout=2, start=mark), bob.lines[mark:])

    def test_a_code_search_given_up_is_never_entered(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        _, lobby, code = self.host(ann, "k11", "priv")
        for given_up_by in ("LEAVE", "HOST k11 pub", "JOIN 1"):
            with self.subTest(given_up_by=given_up_by):
                mark, ann_mark = len(bob.lines), len(ann.lines)
                self.hub.tell("stall on")
                try:
                    bob.send("CODE k11 " + code)
                    self.assertTrue(wait_for(lambda: self.hub.tell("held") == "1", 20))
                    bob.send(given_up_by)
                    bob.settle()
                finally:
                    self.hub.tell("stall off")
                if given_up_by.startswith("HOST"):
                    self.assertIsNotNone(bob.wait_word("HOSTED", start=mark), bob.lines[mark:])
                    bob.send("LEAVE")
                elif given_up_by.startswith("JOIN"):
                    self.assertIsNotNone(bob.wait_word("JOIN_FAILED", start=mark), bob.lines[mark:])
                # The search's late answer enters nothing: Ann's room never sees Bob, and Bob hears
                # neither of the search's answers.
                self.assertIsNone(ann.wait_line(lambda line: str(BOB) in line, timeout=2, start=ann_mark),
                                  ann.lines[ann_mark:])
                bob.settle()
                self.assertFalse([line for line in bob.lines[mark:] if line.startswith(("JOINED", "CODE_NOT_FOUND"))],
                                 bob.lines[mark:])

    def test_guests_leave_when_their_host_leaves(self):
        bob, cat = self.sign_in(BOB, "Bob"), self.sign_in(CAT, "Cat")
        for how in ("LEAVE", "launcher closed"):
            with self.subTest(how=how):
                ann = self.sign_in(ANN, "Ann")
                lobbies = int(self.hub.tell("lobbies"))
                _, lobby = self.host(ann, "k12")
                self.join(bob, lobby)
                self.join(cat, lobby, "WATCH")
                self.assertTrue(ann.wait_line(lambda line: line.startswith("WATCHER %d " % CAT)))
                marks = {guest: len(guest.lines) for guest in (bob, cat)}
                if how == "LEAVE":
                    ann.send("LEAVE")
                else:
                    ann.close()
                    self.launchers.remove(ann)
                for guest, mark in marks.items():
                    self.assertTrue(guest.wait_word("HOST_LEFT", start=mark), guest.lines[mark:])
                # Nobody stays behind in a room nobody hosts: it is gone.
                self.assertTrue(wait_for(lambda: int(self.hub.tell("lobbies")) == lobbies, 10),
                                self.hub.tell("lobbies"))
                if how == "LEAVE":
                    ann.close()
                    self.launchers.remove(ann)

    def test_room_data_defaults_and_the_owner_in_a_slot(self):
        # A room made by a client of the hub's own frames, without "players" or "name", and with its
        # owner placed in slot 2.
        owner = HubClient(self.hub.port, CAT, "Cat")
        try:
            lobby = owner.create(1, {"tw": "k10", "vis": "pub", "p2": str(CAT)})
            ann = self.sign_in(ANN, "Ann")  # no TAG: every room passes the match check
            ann.send("LIST k10")
            self.assertEqual(ann.wait_word("LOBBY"), "LOBBY %d 1 0 " % lobby)  # 1 player, empty name
            ann.send("JOIN %d" % lobby)
            self.assertTrue(ann.wait_word("JOINED"))
            self.assertTrue(ann.wait_word("ROOM_END"))
            self.assertIn("MEMBER %d 2 Cat" % CAT, ann.lines)  # the slot, not 1 for the owner
        finally:
            owner.close()

    def test_an_overlong_command_line_is_cut(self):
        ann = self.sign_in(ANN, "Ann")
        ann.send("TAG " + "x" * (300 * 1024))
        ann.send("LIST k9")
        self.assertTrue(ann.wait_word("LIST_END"), ann.service.text())
        self.assertEqual(ann.service.text().count("the rest is dropped"), 1)

    def test_a_room_given_up_while_it_is_made_is_left_unannounced(self):
        ann = self.sign_in(ANN, "Ann")
        # What gives the room up, and how many requests the hub then holds.
        held = {"LEAVE": "1", "JOIN 1": "2", "HOST k6 priv": "2", "HOST k6 pub\nHOST k6 priv": "3"}
        for given_up_by in held:
            with self.subTest(given_up_by=given_up_by):
                lobbies = int(self.hub.tell("lobbies"))
                mark = len(ann.lines)
                self.hub.tell("stall on")
                try:
                    ann.send("HOST k6 pub")
                    self.assertTrue(wait_for(lambda: self.hub.tell("held") == "1", 20))
                    ann.send(given_up_by)
                    ann.send("FRIENDS")  # answered at once: the commands before it were taken
                    self.assertTrue(ann.wait_word("FRIENDS_END", start=mark))
                    # The stand-in sends its requests on a thread of its own: the count is waited for.
                    self.assertTrue(wait_for(lambda: self.hub.tell("held") == held[given_up_by], 20),
                                    self.hub.tell("held"))
                finally:
                    self.hub.tell("stall off")
                if given_up_by.startswith("HOST"):
                    # The last HOST's room is the one hosted, private; the others are left.
                    hosted = ann.wait_word("HOSTED", start=mark)
                    self.assertIsNotNone(hosted, ann.lines[mark:])
                    self.assertEqual(len(hosted.split(" ")), 3)
                    self.assertTrue(ann.wait_word("ROOM_END", start=mark))
                    self.assertEqual(int(self.hub.tell("lobbies")), lobbies + 1)
                    ann.send("LEAVE")
                self.assertTrue(wait_for(lambda: int(self.hub.tell("lobbies")) == lobbies, 20))
                ann.settle()
                self.assertEqual(sum(line.startswith("HOSTED") for line in ann.lines[mark:]),
                                 1 if given_up_by.startswith("HOST") else 0, ann.lines[mark:])
        mark = len(ann.lines)
        ann.send("HOST k6 pub")  # and hosting works as before
        self.assertIsNotNone(ann.wait_word("HOSTED", start=mark))

    def test_a_room_joined_while_a_given_up_one_is_made_is_entered(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        _, lobby = self.host(bob, "k8")
        lobbies = int(self.hub.tell("lobbies"))
        mark = len(ann.lines)
        self.hub.tell("stall on")
        try:
            ann.send("HOST k8 pub")
            ann.send("LEAVE")
            ann.send("JOIN " + lobby)
            self.assertTrue(wait_for(lambda: self.hub.tell("held") == "2", 20))
        finally:
            self.hub.tell("stall off reversed")  # the room is entered before the given-up one is made
        self.assertEqual(ann.wait_word("JOINED", start=mark), "JOINED %s %d" % (lobby, BOB), ann.lines[mark:])
        self.assertTrue(wait_for(lambda: int(self.hub.tell("lobbies")) == lobbies, 20))
        self.assertFalse([line for line in ann.lines[mark:] if line.startswith("HOSTED")])

    def test_a_room_given_up_for_a_new_one_while_it_is_joined_is_left(self):
        ann, bob = self.sign_in(ANN, "Ann"), self.sign_in(BOB, "Bob")
        _, lobby = self.host(bob, "k9")
        mark = len(ann.lines)
        self.hub.tell("stall on")
        try:
            ann.send("JOIN " + lobby)
            ann.send("HOST k9 pub")
            self.assertTrue(wait_for(lambda: self.hub.tell("held") == "2", 20))
        finally:
            self.hub.tell("stall off")  # the entry into Bob's room comes while Ann's own is made
        self.assertIsNotNone(ann.wait_word("HOSTED", start=mark), ann.lines[mark:])
        # Bob sees Ann come and go: she is no hidden member of his room.
        self.assertTrue(bob.wait_line(lambda line: line in ("PEER_LEFT %d" % ANN, "WATCHER_LEFT %d" % ANN)),
                        (bob.lines, ann.lines[mark:]))
        self.assertFalse([line for line in ann.lines[mark:] if line.startswith("JOINED")])

    def test_a_room_still_being_made_when_steam_is_lost_is_an_error(self):
        ann = self.sign_in(ANN, "Ann")
        mark = len(ann.lines)
        self.hub.tell("stall on")
        try:
            ann.send("HOST k7 pub")
            self.assertTrue(wait_for(lambda: self.hub.tell("held") == "1", 20))
            self.hub.tell("drop %d" % ANN)  # the network goes while Steam makes the room
            self.assertEqual(ann.wait_line(lambda line: line.startswith("ERROR"), start=mark),
                             "ERROR lobby not created", ann.lines[mark:])
        finally:
            self.hub.tell("stall off")

    def test_a_hostile_peer_leaves_memory_bounded_and_commands_answered(self):
        # ASan's quarantine would hold every freed command for a while; kept small, what the
        # resident size shows is what tw_net itself keeps.
        saved = os.environ.get("ASAN_OPTIONS")
        os.environ["ASAN_OPTIONS"] = (saved + ":" if saved else "") + "quarantine_size_mb=4"
        try:
            ann = self.sign_in(ANN, "Ann")
        finally:
            if saved is None:
                del os.environ["ASAN_OPTIONS"]
            else:
                os.environ["ASAN_OPTIONS"] = saved
        pid = ann.service.process.pid

        def memory_kib(field):
            with open("/proc/%d/status" % pid) as status:
                for line in status:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
            return 0

        start = memory_kib("VmRSS")
        # The sends block while tw_net reads; should it stop reading, the connection is shut after
        # two minutes and the test fails instead of waiting for ever.
        watchdog = threading.Timer(120, lambda: ann.conn.shutdown(socket.SHUT_RDWR))
        watchdog.start()
        try:
            ann.conn.sendall(os.urandom(4 << 20) + b"\n")
            line = b"T" * (1 << 20)
            for _ in range(100):  # one 100 MiB line, sent a MiB at a time
                ann.conn.sendall(line)
            ann.conn.sendall(b"\n")
            started = time.monotonic()
            flood, sent, deadline = b"TAG k7\n" * 10000, 0, started + 3
            while time.monotonic() < deadline:
                ann.conn.sendall(flood)
                sent += 10000
        finally:
            watchdog.cancel()
        mark = len(ann.lines)
        ann.send("LIST after-the-flood")
        self.assertTrue(ann.wait_word("LIST_END", timeout=120, start=mark), ann.service.text()[-2000:])
        self.assertTrue(wait_for(lambda: ann.service.text().count("<- TAG k7") == sent, 30))
        rate = sent / (time.monotonic() - started)
        peak = memory_kib("VmHWM")
        print("\nhostile peer: resident %d KiB at sign-in, %d KiB at most; %d flooded commands taken, %d a second"
              % (start, peak, sent, rate))
        self.assertLess(peak - start, 64 << 10)

    def test_closing_the_connection_without_a_match_ends_the_service(self):
        ann = self.sign_in(ANN, "Ann")
        self.host(ann, "k4")
        ann.conn.shutdown(socket.SHUT_RDWR)  # the reader thread still holds it: close alone sends nothing
        self.assertEqual(ann.service.wait(), 0)
        self.assertIn("launcher closed", ann.service.text())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tw-net", required=True)
    parser.add_argument("--steam-library", required=True)
    parser.add_argument("--hub", required=True)
    ARGS, rest = parser.parse_known_args()
    import shutil
    import tempfile
    folder = tempfile.mkdtemp(prefix="qm_lobby_")
    shutil.copy2(ARGS.tw_net, os.path.join(folder, "tw_net"))
    shutil.copy2(ARGS.steam_library, os.path.join(folder, "libsteam_api.so"))
    tw_net_test.ARGS = argparse.Namespace(tw_net=ARGS.tw_net)
    tw_net_steam_test.ARGS = argparse.Namespace(hub=ARGS.hub, folder=folder)
    try:
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(0 if program.result.wasSuccessful() else 1)

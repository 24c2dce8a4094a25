"""Long chains of appended pointer objects: built in time that grows with
their length, released without a stack frame per link (on the main thread
and on a thread with a small stack), and never closed into a loop, however
the chains share their links."""

import subprocess
import sys
import textwrap

import pytest

import _ZavZoltST as zz

LINKS = 1000000

# Runs in a child interpreter: a crash there fails the test instead of
# ending the test run. Views of one block are the cheapest pointer objects.
CHAIN_SCRIPT = textwrap.dedent("""
    import sys
    import threading

    import _ZavZoltST as zz
    import ZavZoltST as Z

    def build_and_drop(links, at_head):
        block = Z.intArray(1)
        head = block.cast()
        last = head
        for _ in range(links):
            link = block.cast()
            # Appending at the head walks to the end of the chain each time;
            # appending to the last link does not.
            (head if at_head else last).append(link)
            last = link
        assert last.next() is None and head.next() is not None
        del head, last, link

    links = int(sys.argv[1])
    build_and_drop(links, at_head=True)
    build_and_drop(links, at_head=False)
    threading.stack_size(256 * 1024)
    failed = []
    def on_small_stack():
        try:
            build_and_drop(links, at_head=True)
        except BaseException as e:  # reported by the main thread
            failed.append(e)
    t = threading.Thread(target=on_small_stack)
    t.start()
    t.join()
    assert not failed, failed
    print("released")
""")


def test_a_million_links_are_built_and_released():
    # The bound is generous: it only tells a chain built link by link from
    # one that walks its whole length for every link.
    run = subprocess.run([sys.executable, "-c", CHAIN_SCRIPT, str(LINKS)],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr[-4000:]
    assert run.stdout.strip() == "released"


def fresh(n):
    return [zz.new_t_IrigTime() for _ in range(n)]


def test_chains_that_share_links_never_loop():
    # a -> c and b -> c share c: a's end is c, and linking b there would
    # lead from c back to b and c again.
    a, b, c = fresh(3)
    a.append(c)
    b.append(c)
    with pytest.raises(ValueError):
        a.append(b)
    with pytest.raises(ValueError):
        c.append(a)
    assert c.next() is None
    # What is already on the chain is appended once only.
    a.append(c)
    b.append(c)
    assert a.next() is c and b.next() is c and c.next() is None


def test_appending_keeps_the_chain_in_order():
    p = fresh(6)
    head = p[0]
    head.append(p[1])
    p[2].append(p[3])
    head.append(p[2])       # a chain of two joins at the end
    p[4].append(head)       # a chain joins a single pointer
    head.append(p[3])       # already on it: nothing changes
    p[4].append(p[1])       # likewise, seen from further up
    p[3].append(p[5])
    with pytest.raises(ValueError):
        p[5].append(p[4])   # the top of the chain would follow its end
    with pytest.raises(ValueError):
        p[2].append(head)
    order = []
    link = p[4]
    while link is not None:
        order.append(link)
        link = link.next()
    assert order == [p[4], p[0], p[1], p[2], p[3], p[5]]

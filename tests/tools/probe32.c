/* probe32.c: a 32-bit program that does nothing; the endio tests start it to
 * learn whether this machine's kernel runs 32-bit programs at all. */
int main(void) { return 0; }

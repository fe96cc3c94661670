-- A test's next version: when a message was read, a column the program does not know yet.
ALTER TABLE "TBMsg" ADD COLUMN "LidaEm" TEXT;

-- A decade counter; the bar lights its upper half at both ends of the count.
ENTITY Count10 IS
  PORT (clk : IN bit; q : BUFFER natural RANGE 0 TO 9;
        \led bar\ : OUT bit_vector(7 DOWNTO 0));
END;
architecture rtl of count10 is
begin
  q <= 0 when q = 9 else q + 1 when clk'event and clk = '1';
  with q select
    \led bar\ <= B"1111_0000" after 1.5 ns when 0 ! 9, X"0F" when others;
  -- synopsys translate_off
  assert q'high = 16#9# report string'("q=") & integer'image(q);
  -- synopsys translate_on
end;
